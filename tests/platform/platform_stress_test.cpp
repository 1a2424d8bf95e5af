// Races on the timer and the worker queue, run again under ThreadSanitizer.
#include "platform/messages.h"
#include "platform/periodic_timer.h"
#include "platform/thread_queue.h"
#include "tests/join_on_exit.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <thread>
#include <vector>

using namespace std::chrono_literals;

TEST(PlatformStress, TimerStartAndKillFromSeveralThreadsAndFromInside)
{
    CPeriodicTimer timer;
    std::atomic<int> inside{0}, maxInside{0}, ticks{0};
    // The procedure sometimes kills its own timer, as the end of a recording does.
    auto proc = [&] {
        const int now = ++inside;
        int seen = maxInside;
        while (now > seen && !maxInside.compare_exchange_weak(seen, now)) {
        }
        if (++ticks % 7 == 0)
            timer.Kill();
        std::this_thread::sleep_for(200us);
        --inside;
    };
    std::vector<std::thread> commanders;
    CJoinOnExit joinCommanders(commanders);
    for (int t = 0; t < 3; ++t)
        commanders.emplace_back([&, t] {
            for (int i = 0; i < 150; ++i) {
                timer.Start(1 + (i + t) % 3, proc);
                std::this_thread::sleep_for(std::chrono::microseconds(300 * (1 + (i % 4))));
                timer.Kill();
            }
        });
    for (auto& c : commanders)
        c.join();
    // However few ticks the race let through on a busy machine, the timer ticks again afterwards.
    const int raced = ticks;
    ASSERT_TRUE(timer.Start(1, proc));
    for (int i = 0; i < 60000 && ticks == raced; ++i) // at most a minute: only a hang reaches it
        std::this_thread::sleep_for(1ms);
    timer.Kill();
    EXPECT_GT(ticks, raced);
    EXPECT_EQ(inside, 0);
    EXPECT_EQ(maxInside, 1) << "the procedure never runs twice at once";
}

TEST(PlatformStress, WorkersPollWhileOthersPost)
{
    constexpr int kWorkers = 4;
    std::vector<CThreadMessageQueue> queues(kWorkers);
    std::vector<int> results(kWorkers, -1);
    std::vector<std::thread> workers;
    CJoinOnExit joinWorkers(workers, [&] {
        for (auto& q : queues)
            q.Post(UM_WORKER_ABORT);
    });
    for (int w = 0; w < kWorkers; ++w)
        workers.emplace_back([&, w] {
            CThreadMessageQueue::Binding bind(&queues[w]);
            int r = 0;
            while ((r = PeekWorkerCancel()) == 0)
                std::this_thread::yield();
            results[w] = r;
        });
    std::vector<std::thread> posters;
    CJoinOnExit joinPosters(posters);
    for (int p = 0; p < 2; ++p)
        posters.emplace_back([&] {
            for (int i = 0; i < 200; ++i)
                for (auto& q : queues)
                    q.Post(UM_PROGRESS_POS, static_cast<uintptr_t>(i));
        });
    for (auto& p : posters)
        p.join();
    for (int w = 0; w < kWorkers; ++w)
        queues[w].Post(w % 2 == 0 ? UM_WORKER_ABORT : UM_SOURCE_REMOVED);
    for (auto& w : workers)
        w.join();
    for (int w = 0; w < kWorkers; ++w)
        EXPECT_EQ(results[w], w % 2 == 0 ? 2 : 4) << w;
}
