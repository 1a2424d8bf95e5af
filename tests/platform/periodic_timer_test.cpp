#include "platform/periodic_timer.h"
#include "tests/join_on_exit.h"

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

TEST(PeriodicTimer, GridRuleKeepsTheTicksOnTheGridAndCatchesUpOnlyWithinTheWindow)
{
    // The rule itself, free of the machine's speed.
    const auto next = [](int64_t k, double ms, int periodMs) {
        return CPeriodicTimer::NextTickIndex(k, duration_cast<nanoseconds>(duration<double, std::milli>(ms)),
                                             milliseconds(periodMs));
    };
    static_assert(CPeriodicTimer::kCatchUpWindowMs == 20, "the cases below are for a 20 ms window");
    const struct {
        int64_t k;
        double ms;
        int period;
        int64_t expected;
        const char* why;
    } cases[] = {
        // A procedure that ends before the next grid point: the next tick is that grid point, however
        // long the procedure took (a timer waiting a period after each procedure would drift).
        {1, 20.0, 20, 2, "on time"},
        {1, 39.999, 20, 2, "a long procedure, still before the next grid point"},
        {7, 159.0, 20, 8, "on time, later on"},
        {3, 10.0, 20, 4, "never an index at or before the last one"},
        // 2 ms ticks (fast play): the ticks a 15 ms delay missed run one after the other...
        {1, 17.0, 2, 2, "7 ticks missed, all within the window: the first of them runs at once"},
        {5, 17.0, 2, 6, "and the next after it"},
        {8, 17.1, 2, 9, "until the missed ones are done"},
        // ...but not those due longer ago than the window.
        {1, 30.0, 2, 5, "ticks 2 to 4 are over 20 ms late: dropped"},
        {1, 1002.0, 2, 491, "a long stall drops all but the last 20 ms"},
        // 20 ms ticks: a missed tick runs while it is at most 20 ms late.
        {1, 59.0, 20, 2, "19 ms late: runs"},
        {1, 60.001, 20, 3, "20.001 ms late: dropped for the one just due"},
        {3, 135.0, 20, 6, "a long overrun: the ticks of 80 and 100 ms are dropped, 120 runs"},
        // Periods over 40 ms catch up within half a period, as the window is narrower than that.
        {1, 249.0, 100, 2, "49 ms late: runs"},
        {1, 251.0, 100, 3, "51 ms late: dropped"},
        {1, 450.0, 100, 4, "ticks 2 and 3 dropped, 4 (50 ms late) runs"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(next(c.k, c.ms, c.period), c.expected) << c.why;
}

// The real-time tests below check only what no load of the machine can change: a busy machine
// makes ticks late or drops them, but never brings one early or adds one.

TEST(PeriodicTimer, TicksNeverComeBeforeTheirGridPoint)
{
    // 20 ms ticks whose procedure takes 5 ms, for 30 ticks.
    const auto t0 = steady_clock::now();
    TickLog log(t0);
    std::atomic<int> n{0};
    CPeriodicTimer timer;
    ASSERT_TRUE(timer.Start(20, [&] {
        log.Add();
        ++n;
        std::this_thread::sleep_for(5ms);
    }));
    while (n < 30)
        std::this_thread::sleep_for(5ms);
    timer.Kill();
    const double killed = duration<double, std::milli>(steady_clock::now() - t0).count();
    const std::vector<double> ticks = log.Get();
    ASSERT_GE(ticks.size(), 30u);
    EXPECT_GE(ticks.front(), 19.9) << "the first tick comes one period after the start";
    // Tick i is due at a grid point of index i + 1 or later, counted from the start.
    for (size_t i = 0; i < ticks.size(); ++i)
        EXPECT_GE(ticks[i], 20.0 * double(i + 1) - 0.1) << "tick " << i;
    // Never more ticks than grid points passed.
    EXPECT_LE(double(ticks.size()), std::floor(killed / 20.0));
}

TEST(PeriodicTimer, OverrunningProcedureDropsTicksMissedLongerAgoThanTheWindow)
{
    const auto t0 = steady_clock::now();
    TickLog log(t0);
    std::atomic<int> n{0};
    CPeriodicTimer timer;
    // Tick 3 runs for 95 ms: whenever it starts, at least the three grid points after its own are
    // more than the 20 ms window late when it ends, and they are dropped.
    ASSERT_TRUE(timer.Start(20, [&] {
        log.Add();
        if (++n == 3)
            std::this_thread::sleep_for(95ms);
    }));
    while (n < 6)
        std::this_thread::sleep_for(5ms);
    timer.Kill();
    const double killed = duration<double, std::milli>(steady_clock::now() - t0).count();
    const std::vector<double> ticks = log.Get();
    ASSERT_GE(ticks.size(), 6u);
    // The tick after the long one starts after it ended.
    EXPECT_GE(ticks[3] - ticks[2], 95.0);
    // Running them late would add them: the count stays three below the grid points passed.
    EXPECT_LE(double(ticks.size()), std::floor(killed / 20.0) - 3.0);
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
    CJoinOnExit joinOther(other);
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
    for (int i = 0; i < 30000 && timer.IsRunning(); ++i) // at most 30 s: only a hang reaches it
        std::this_thread::sleep_for(1ms);
    EXPECT_FALSE(timer.IsRunning());
    std::this_thread::sleep_for(40ms);
    EXPECT_EQ(calls, 3);
    EXPECT_TRUE(restartRefused);

    // The next Start from outside joins the old thread and ticks again.
    std::atomic<int> again{0};
    ASSERT_TRUE(timer.Start(5, [&] { ++again; }));
    for (int i = 0; i < 30000 && again < 2; ++i)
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
