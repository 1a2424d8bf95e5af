#pragma once
// Media whose reads hang or fail, the reader's read gate standing for the device.
//
// CReadStall: the reads of a dying card reader hang. Once armed, the first read a worker thread
// makes through the reader blocks until the test releases it (reads of the test's own thread
// pass).

#include "sources/source_reader.h"

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <thread>

class CReadStall {
public:
    explicit CReadStall(CSourceReader& reader) : m_reader(reader)
    {
        const std::thread::id testThread = std::this_thread::get_id();
        m_reader.SetReadGate([this, testThread] {
            if (std::this_thread::get_id() == testThread)
                return true;
            std::unique_lock<std::mutex> lock(m_mutex);
            if (!m_armed)
                return true;
            m_blocked = true;
            m_changed.notify_all();
            m_changed.wait(lock, [this] { return !m_armed; });
            return true;
        });
    }
    // Only once the workers that read have returned.
    ~CReadStall()
    {
        Release();
        m_reader.SetReadGate(nullptr);
    }
    CReadStall(const CReadStall&) = delete;
    CReadStall& operator=(const CReadStall&) = delete;

    void Arm()
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_armed = true;
        m_blocked = false;
    }
    // Waits until a worker's read hangs in the gate; false when none came (a hang of the test
    // itself is cut short after a generous time, never a measure of speed).
    bool WaitUntilBlocked()
    {
        std::unique_lock<std::mutex> lock(m_mutex);
        return m_changed.wait_for(lock, std::chrono::minutes(2), [this] { return m_blocked; });
    }
    void Release()
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_armed = false;
        m_changed.notify_all();
    }

private:
    CSourceReader& m_reader;
    std::mutex m_mutex;
    std::condition_variable m_changed;
    bool m_armed = false;
    bool m_blocked = false;
};

// The reads of a card pulled out of its reader fail: while armed, every read through the reader
// fails, whichever thread makes it.
class CReadFailure {
public:
    explicit CReadFailure(CSourceReader& reader) : m_reader(reader)
    {
        m_reader.SetReadGate([this] { return !m_armed.load(); });
    }
    // Only once nothing reads through the reader any more.
    ~CReadFailure() { m_reader.SetReadGate(nullptr); }
    CReadFailure(const CReadFailure&) = delete;
    CReadFailure& operator=(const CReadFailure&) = delete;

    void Arm(bool armed) { m_armed = armed; }

private:
    CSourceReader& m_reader;
    std::atomic<bool> m_armed{false};
};
