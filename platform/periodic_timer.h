#pragma once
// A periodic timer whose procedure runs on the timer's own thread, for playback ticks.
//
// Ticks fall on start + k * period (k = 1, 2, ...) of the steady clock, so they do not drift
// however long each procedure takes. Ticks that a slow procedure or a late wake-up missed are run
// at once, one after the other, as long as they are due no longer ago than the catch-up window
// (kCatchUpWindowMs, or half a period for periods over twice that), so that short periods keep
// their rate over the short delays of a busy machine; ticks due longer ago are dropped. The
// procedure is never run twice at the same time.

#include <chrono>
#include <cstdint>
#include <condition_variable>
#include <functional>
#include <mutex>
#include <thread>

class CPeriodicTimer {
public:
    CPeriodicTimer() = default;
    // Kills the timer. Must not be destroyed from inside its own procedure.
    ~CPeriodicTimer();
    CPeriodicTimer(const CPeriodicTimer&) = delete;
    CPeriodicTimer& operator=(const CPeriodicTimer&) = delete;

    // Starts ticking every periodMs milliseconds; the first tick comes one period after the start.
    // False when the period is 0, the procedure is empty, the timer runs already, or the call
    // comes from inside the procedure.
    bool Start(unsigned periodMs, std::function<void()> proc);

    // Stops the ticks. From any other thread it returns only when no procedure runs any more and
    // the timer's thread has ended. From inside the procedure it only stops further ticks and
    // returns at once; the thread is then joined by the next Start, Kill or the destructor.
    void Kill();

    // True from a successful Start until Kill (or the destructor).
    bool IsRunning() const;

    // How late a missed tick may be and still run (see above).
    static constexpr int kCatchUpWindowMs = 20;

    // The grid rule of the ticks: after the procedure of tick k (due at start + k * period)
    // returns `sinceStart` after the start, the index of the next tick: the first grid point after
    // k that is due no longer ago than the catch-up window (max(kCatchUpWindowMs, period / 2));
    // the ticks before it are dropped. k + 1 when that grid point has not passed yet.
    static int64_t NextTickIndex(int64_t k, std::chrono::nanoseconds sinceStart, std::chrono::nanoseconds period);

private:
    void Run(std::chrono::steady_clock::time_point start, std::chrono::milliseconds period);
    bool OnTimerThread() const;

    // Serialises Start, Kill and the destructor of outside threads; never taken by the timer thread,
    // so that a Kill waiting for the procedure cannot deadlock with it.
    std::mutex m_controlMutex;
    // Guards the fields below.
    mutable std::mutex m_stateMutex;
    std::condition_variable m_wake;
    bool m_stop = true;
    std::thread::id m_timerThreadId;
    std::function<void()> m_proc;
    std::thread m_thread;
};
