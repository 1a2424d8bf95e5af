#include "platform/messages.h"
#include "platform/thread_queue.h"
#include "tests/join_on_exit.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <thread>
#include <vector>

TEST(ThreadQueue, PeekAndTakeKeepOrder)
{
    CThreadMessageQueue q;
    CThreadMessageQueue::Message m = {};
    EXPECT_FALSE(q.Take(&m));
    q.Post(UM_PROGRESS_POS, 1, -1);
    q.Post(UM_WORKER_ABORT, 2, -2);
    EXPECT_TRUE(q.Peek(UM_WORKER_ABORT));
    EXPECT_TRUE(q.Peek(UM_WORKER_ABORT)) << "peeking removes nothing";
    EXPECT_FALSE(q.Peek(UM_SOURCE_REMOVED));
    ASSERT_TRUE(q.Take(&m));
    EXPECT_EQ(m.message, UM_PROGRESS_POS);
    EXPECT_EQ(m.wParam, 1u);
    EXPECT_EQ(m.lParam, -1);
    ASSERT_TRUE(q.Take(&m));
    EXPECT_EQ(m.message, UM_WORKER_ABORT);
    EXPECT_FALSE(q.Take(&m));
    q.Post(UM_WORKER_ABORT);
    q.Clear();
    EXPECT_FALSE(q.Peek(UM_WORKER_ABORT));
}

TEST(ThreadQueue, CancelPollByWaitingMessages)
{
    const struct {
        std::vector<unsigned> posted;
        int expected;
    } cases[] = {
        {{}, 0},
        {{UM_PROGRESS_POS, UM_SERIES_DONE}, 0},
        {{UM_WORKER_ABORT}, 2},
        {{UM_SOURCE_REMOVED}, 4},
        {{UM_WORKER_ABORT, UM_SOURCE_REMOVED}, 2},
        {{UM_SOURCE_REMOVED, UM_WORKER_ABORT}, 4},
        // An unrelated message ahead does not hide a cancel request.
        {{UM_PROGRESS_POS, UM_SOURCE_REMOVED}, 4},
    };
    for (const auto& c : cases) {
        CThreadMessageQueue q;
        for (unsigned m : c.posted)
            q.Post(m);
        CThreadMessageQueue::Binding bind(&q);
        EXPECT_EQ(PeekWorkerCancel(), c.expected) << c.posted.size();
        EXPECT_EQ(PeekWorkerCancel(), c.expected) << "the request stays for the next poll";
        size_t left = 0;
        CThreadMessageQueue::Message m = {};
        while (q.Take(&m))
            ++left;
        EXPECT_EQ(left, c.posted.size());
    }
}

TEST(ThreadQueue, BindingIsPerThreadAndNests)
{
    EXPECT_EQ(CThreadMessageQueue::Current(), nullptr);
    EXPECT_EQ(PeekWorkerCancel(), 0);
    CThreadMessageQueue outer, inner;
    outer.Post(UM_WORKER_ABORT);
    inner.Post(UM_SOURCE_REMOVED);
    {
        CThreadMessageQueue::Binding a(&outer);
        EXPECT_EQ(PeekWorkerCancel(), 2);
        {
            CThreadMessageQueue::Binding b(&inner);
            EXPECT_EQ(PeekWorkerCancel(), 4);
        }
        EXPECT_EQ(CThreadMessageQueue::Current(), &outer);
        // Another thread does not see this thread's queue.
        int other = -1;
        std::thread([&] { other = PeekWorkerCancel(); }).join();
        EXPECT_EQ(other, 0);
    }
    EXPECT_EQ(CThreadMessageQueue::Current(), nullptr);
}

TEST(ThreadQueue, WorkerLoopEndsWithAbortPostedFromAnotherThread)
{
    CThreadMessageQueue q;
    std::atomic<bool> started{false};
    std::atomic<long> rounds{0};
    int result = -1;
    std::thread worker([&] {
        CThreadMessageQueue::Binding bind(&q);
        started = true;
        for (;;) {
            if (int r = PeekWorkerCancel(); r != 0) {
                result = r;
                return;
            }
            ++rounds;
            std::this_thread::sleep_for(std::chrono::microseconds(200));
        }
    });
    CJoinOnExit joinWorker(worker, [&] { q.Post(UM_WORKER_ABORT); });
    while (!started)
        std::this_thread::yield();
    q.Post(UM_PROGRESS_POS); // not a cancel request: the loop goes on
    // Two more rounds: the second began with a look at the queue made after the post.
    const long posted = rounds;
    for (int i = 0; i < 60000 && rounds < posted + 2; ++i) // at most a minute: only a hang reaches it
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    EXPECT_GE(rounds, posted + 2);
    q.Post(UM_WORKER_ABORT);
    worker.join();
    EXPECT_EQ(result, 2);
    EXPECT_TRUE(q.Peek(UM_WORKER_ABORT)) << "the worker leaves the request in its queue";
}
