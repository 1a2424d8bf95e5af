#include "platform/periodic_timer.h"

#include <algorithm>
#include <cstdint>
#include <utility>

using Clock = std::chrono::steady_clock;

CPeriodicTimer::~CPeriodicTimer()
{
    Kill();
}

bool CPeriodicTimer::OnTimerThread() const
{
    std::lock_guard<std::mutex> lock(m_stateMutex);
    return m_timerThreadId == std::this_thread::get_id();
}

bool CPeriodicTimer::Start(unsigned periodMs, std::function<void()> proc)
{
    if (periodMs == 0 || !proc)
        return false;
    // The timer thread may not take the control mutex (an outside Kill may hold it while joining
    // that very thread), and it could not join itself anyway.
    if (OnTimerThread())
        return false;
    std::lock_guard<std::mutex> control(m_controlMutex);
    std::thread previous;
    {
        std::lock_guard<std::mutex> lock(m_stateMutex);
        if (!m_stop)
            return false;
        previous = std::move(m_thread);
    }
    // A thread left by a Kill from inside the procedure: it has been told to stop; wait for it.
    if (previous.joinable())
        previous.join();

    std::lock_guard<std::mutex> lock(m_stateMutex);
    m_stop = false;
    m_proc = std::move(proc);
    const Clock::time_point start = Clock::now();
    m_thread = std::thread(&CPeriodicTimer::Run, this, start, std::chrono::milliseconds(periodMs));
    m_timerThreadId = m_thread.get_id();
    return true;
}

void CPeriodicTimer::Kill()
{
    {
        std::lock_guard<std::mutex> lock(m_stateMutex);
        if (m_timerThreadId == std::this_thread::get_id()) {
            m_stop = true;
            return;
        }
    }
    std::lock_guard<std::mutex> control(m_controlMutex);
    std::thread thread;
    {
        std::lock_guard<std::mutex> lock(m_stateMutex);
        m_stop = true;
        thread = std::move(m_thread);
    }
    m_wake.notify_all();
    if (thread.joinable())
        thread.join();
    std::lock_guard<std::mutex> lock(m_stateMutex);
    m_proc = nullptr;
    m_timerThreadId = std::thread::id();
}

bool CPeriodicTimer::IsRunning() const
{
    std::lock_guard<std::mutex> lock(m_stateMutex);
    return !m_stop;
}

void CPeriodicTimer::Run(Clock::time_point start, std::chrono::milliseconds period)
{
    std::unique_lock<std::mutex> lock(m_stateMutex);
    // Start sets the procedure before this thread exists and Kill clears it only after joining,
    // so it can be called without the lock.
    const std::function<void()>& proc = m_proc;
    int64_t k = 1;
    for (;;) {
        const Clock::time_point due = start + k * period;
        if (m_wake.wait_until(lock, due, [this] { return m_stop; }))
            return;
        lock.unlock();
        proc();
        lock.lock();
        if (m_stop)
            return;

        k = NextTickIndex(k, Clock::now() - start, period);
    }
}

int64_t CPeriodicTimer::NextTickIndex(int64_t k, std::chrono::nanoseconds sinceStart, std::chrono::nanoseconds period)
{
    // The next tick on the grid, or, when it has passed, the first grid point that is due no
    // longer ago than the window; earlier missed ticks are dropped.
    const std::chrono::nanoseconds window =
        std::max<std::chrono::nanoseconds>(std::chrono::milliseconds(kCatchUpWindowMs), period / 2);
    const std::chrono::nanoseconds oldest = sinceStart - window; // the earliest due time still run
    if (oldest <= std::chrono::nanoseconds(0))
        return k + 1;
    const int64_t first = (oldest + period - std::chrono::nanoseconds(1)) / period; // ceil(oldest / period)
    return std::max(k + 1, first);
}
