#include "platform/periodic_timer.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <atomic>
#include <chrono>
#include <mutex>
#include <thread>
#include <vector>

using namespace std::chrono;
using namespace std::chrono_literals;

namespace {

// Tick start times in ms since a reference point, recorded from the timer thread.
class TickLog {
public:
    explicit TickLog(steady_clock::time_point t0) : m_t0(t0) {}
    void Add()
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_ms.push_back(duration<double, std::milli>(steady_clock::now() - m_t0).count());
    }
    std::vector<double> Get() const
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        return m_ms;
    }

private:
    steady_clock::time_point m_t0;
    mutable std::mutex m_mutex;
    std::vector<double> m_ms;
};

} // namespace

TEST(PeriodicTimer, StartRefusesBadArgumentsAndASecondStart)
{
    CPeriodicTimer timer;
    EXPECT_FALSE(timer.IsRunning());
    EXPECT_FALSE(timer.Start(0, [] {}));
    EXPECT_FALSE(timer.Start(10, nullptr));
    EXPECT_FALSE(timer.IsRunning());
    ASSERT_TRUE(timer.Start(10, [] {}));
    EXPECT_TRUE(timer.IsRunning());
    EXPECT_FALSE(timer.Start(10, [] {}));
    timer.Kill();
    EXPECT_FALSE(timer.IsRunning());
    timer.Kill(); // killing a stopped timer does nothing
    EXPECT_TRUE(timer.Start(10, [] {}));
}

TEST(PeriodicTimer, TicksStayOnTheGridWhileTheProcedureTakesTime)
{
    // 20 ms ticks whose procedure takes 5 ms: a timer that waits a period after each procedure
    // would slip 5 ms per tick and give about 40 ticks per second instead of 50.
    const auto t0 = steady_clock::now();
    TickLog log(t0);
    CPeriodicTimer timer;
    ASSERT_TRUE(timer.Start(20, [&] {
        log.Add();
        std::this_thread::sleep_for(5ms);
    }));
    std::this_thread::sleep_until(t0 + 1010ms);
    timer.Kill();
    const std::vector<double> ticks = log.Get();
    ASSERT_GE(ticks.size(), 40u);
    EXPECT_LE(ticks.size(), 51u);
    EXPECT_GE(ticks.front(), 19.9) << "the first tick comes one period after the start";
    // Each tick falls just after a multiple of the period counted from the start.
    size_t onGrid = 0;
    for (double t : ticks)
        if (std::fmod(t, 20.0) < 8.0)
            ++onGrid;
    EXPECT_GE(onGrid * 10, ticks.size() * 9) << onGrid << " of " << ticks.size();
    // The end of the run is not late by an accumulated slip (one tick may be late on a busy
    // machine, but not all of the last five).
    bool endOnGrid = false;
    for (size_t i = ticks.size() - 5; i < ticks.size(); ++i)
        endOnGrid = endOnGrid || std::fmod(ticks[i], 20.0) < 8.0;
    EXPECT_TRUE(endOnGrid) << ticks.back();
}

TEST(PeriodicTimer, OverrunningProcedureSkipsMissedTicksInsteadOfBursting)
{
    const auto t0 = steady_clock::now();
    TickLog log(t0);
    std::atomic<int> n{0};
    CPeriodicTimer timer;
    // Tick 3 (at 60 ms) runs until about 135 ms: the ticks of 80, 100 and 120 ms are missed; 120
    // is more than half a period late, so the next tick is the one of 140 ms.
    ASSERT_TRUE(timer.Start(20, [&] {
        log.Add();
        if (++n == 3)
            std::this_thread::sleep_until(t0 + 135ms);
    }));
    std::this_thread::sleep_until(t0 + 405ms);
    timer.Kill();
    const std::vector<double> ticks = log.Get();
    ASSERT_GE(ticks.size(), 4u);
    for (size_t i = 1; i < ticks.size(); ++i)
        EXPECT_GE(ticks[i] - ticks[i - 1], 1.0) << "ticks " << i - 1 << " and " << i << " came in a burst";
    // 20 grid points up to 400 ms, three of them missed.
    EXPECT_LE(ticks.size(), 17u);
    EXPECT_GE(ticks[3], 139.9) << "no tick between the long procedure's end and the next grid point";
}

TEST(PeriodicTimer, KillWaitsForTheRunningProcedure)
{
    std::atomic<bool> entered{false}, finished{false};
    std::atomic<int> calls{0};
    CPeriodicTimer timer;
    ASSERT_TRUE(timer.Start(5, [&] {
        if (++calls > 1)
            return;
        entered = true;
        std::this_thread::sleep_for(150ms);
        finished = true;
    }));
    while (!entered)
        std::this_thread::sleep_for(1ms);
    // Two threads killing at once: neither may return while the procedure still runs.
    std::atomic<bool> otherSawFinished{false};
    std::thread other([&] {
        timer.Kill();
        otherSawFinished = finished.load();
    });
    timer.Kill();
    EXPECT_TRUE(finished);
    other.join();
    EXPECT_TRUE(otherSawFinished);
    const int after = calls;
    std::this_thread::sleep_for(50ms);
    EXPECT_EQ(calls, after) << "no tick after Kill";
}

TEST(PeriodicTimer, KillFromInsideTheProcedureStopsTicksWithoutDeadlock)
{
    CPeriodicTimer timer;
    std::atomic<int> calls{0};
    std::atomic<bool> restartRefused{false};
    ASSERT_TRUE(timer.Start(5, [&] {
        if (++calls == 3) {
            timer.Kill();
            // Restarting from inside would need the thread to join itself.
            restartRefused = !timer.Start(5, [] {});
        }
    }));
    for (int i = 0; i < 2000 && timer.IsRunning(); ++i)
        std::this_thread::sleep_for(1ms);
    EXPECT_FALSE(timer.IsRunning());
    std::this_thread::sleep_for(40ms);
    EXPECT_EQ(calls, 3);
    EXPECT_TRUE(restartRefused);

    // The next Start from outside joins the old thread and ticks again.
    std::atomic<int> again{0};
    ASSERT_TRUE(timer.Start(5, [&] { ++again; }));
    for (int i = 0; i < 2000 && again < 2; ++i)
        std::this_thread::sleep_for(1ms);
    EXPECT_GE(again, 2);
    EXPECT_EQ(calls, 3);
}

TEST(PeriodicTimer, DestructorJoinsAThreadLeftByAKillFromInside)
{
    std::atomic<bool> done{false};
    {
        CPeriodicTimer timer;
        ASSERT_TRUE(timer.Start(2, [&] {
            timer.Kill();
            std::this_thread::sleep_for(30ms);
            done = true;
        }));
        while (timer.IsRunning())
            std::this_thread::sleep_for(1ms);
    }
    EXPECT_TRUE(done);
}
