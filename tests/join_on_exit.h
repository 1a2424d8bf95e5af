#pragma once
// Joins the threads a test started on every way out of the scope. A failed ASSERT returns from the
// test at once; a std::thread destroyed while it still runs would end the whole test program with
// std::terminate, and every later result of the suite with it, instead of reporting one failure.
//
// Declare it right after the thread (or the vector of threads), and after everything the threads
// use, so that it joins them before any of that goes:
//
//     std::thread device([&] { while (!stop) ... });
//     CJoinOnExit joinDevice(device, [&] { stop = true; });
//
// The stop action runs only when a thread is still running at the end of the scope (the test left
// early); it must make the threads end: set their stop flag, post their abort, release what they
// wait for. A thread that ends by itself needs none.

#include <functional>
#include <thread>
#include <utility>
#include <vector>

class CJoinOnExit {
public:
    explicit CJoinOnExit(std::thread& thread, std::function<void()> stop = {})
        : m_thread(&thread), m_stop(std::move(stop))
    {
    }
    explicit CJoinOnExit(std::vector<std::thread>& threads, std::function<void()> stop = {})
        : m_threads(&threads), m_stop(std::move(stop))
    {
    }
    ~CJoinOnExit()
    {
        if (m_stop && AnyRunning())
            m_stop();
        if (m_thread != nullptr && m_thread->joinable())
            m_thread->join();
        if (m_threads != nullptr)
            for (std::thread& t : *m_threads)
                if (t.joinable())
                    t.join();
    }
    CJoinOnExit(const CJoinOnExit&) = delete;
    CJoinOnExit& operator=(const CJoinOnExit&) = delete;

private:
    bool AnyRunning() const
    {
        if (m_thread != nullptr && m_thread->joinable())
            return true;
        if (m_threads != nullptr)
            for (const std::thread& t : *m_threads)
                if (t.joinable())
                    return true;
        return false;
    }

    std::thread* m_thread = nullptr;
    std::vector<std::thread>* m_threads = nullptr;
    std::function<void()> m_stop;
};
