#pragma once
// The message queue of a worker thread: other threads post to it, the worker peeks at it without
// removing anything, so a request that one routine does not look for stays for the next poll.

#include <cstdint>
#include <deque>
#include <mutex>

class CThreadMessageQueue {
public:
    struct Message {
        unsigned message;
        uintptr_t wParam;
        intptr_t lParam;
    };

    void Post(unsigned message, uintptr_t wParam = 0, intptr_t lParam = 0);
    // True when a message with that number is waiting; leaves it in the queue.
    bool Peek(unsigned message) const;
    // The number of the oldest waiting message that is `first` or `second`, 0 when neither waits;
    // leaves the queue as it is.
    unsigned PeekFirstOf(unsigned first, unsigned second) const;
    // Takes the oldest message out; false when the queue is empty.
    bool Take(Message* out);
    void Clear();

    // The queue of the calling thread, if one was bound to it (nullptr otherwise).
    static CThreadMessageQueue* Current();

    // Binds a queue to the calling thread for the binder's lifetime.
    class Binding {
    public:
        explicit Binding(CThreadMessageQueue* queue);
        ~Binding();
        Binding(const Binding&) = delete;
        Binding& operator=(const Binding&) = delete;

    private:
        CThreadMessageQueue* m_previous;
    };

private:
    mutable std::mutex m_mutex;
    std::deque<Message> m_messages;
};

// Step result of a long loop's cancellation poll on the calling thread's queue: 2 when
// UM_WORKER_ABORT is waiting, 4 when UM_SOURCE_REMOVED is waiting, 0 when neither is (or the thread
// has no queue). Nothing is removed.
int PeekWorkerCancel();
