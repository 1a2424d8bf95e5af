#include "platform/thread_queue.h"

#include "platform/messages.h"

namespace {
thread_local CThreadMessageQueue* t_current = nullptr;
}

void CThreadMessageQueue::Post(unsigned message, uintptr_t wParam, intptr_t lParam)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    m_messages.push_back(Message{message, wParam, lParam});
}

bool CThreadMessageQueue::Peek(unsigned message) const
{
    std::lock_guard<std::mutex> lock(m_mutex);
    for (const Message& m : m_messages)
        if (m.message == message)
            return true;
    return false;
}

unsigned CThreadMessageQueue::PeekFirstOf(unsigned first, unsigned second) const
{
    std::lock_guard<std::mutex> lock(m_mutex);
    for (const Message& m : m_messages)
        if (m.message == first || m.message == second)
            return m.message;
    return 0;
}

bool CThreadMessageQueue::Take(Message* out)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    if (m_messages.empty())
        return false;
    if (out != nullptr)
        *out = m_messages.front();
    m_messages.pop_front();
    return true;
}

void CThreadMessageQueue::Clear()
{
    std::lock_guard<std::mutex> lock(m_mutex);
    m_messages.clear();
}

CThreadMessageQueue* CThreadMessageQueue::Current()
{
    return t_current;
}

CThreadMessageQueue::Binding::Binding(CThreadMessageQueue* queue) : m_previous(t_current)
{
    t_current = queue;
}

CThreadMessageQueue::Binding::~Binding()
{
    t_current = m_previous;
}

int PeekWorkerCancel()
{
    const CThreadMessageQueue* queue = CThreadMessageQueue::Current();
    if (queue == nullptr)
        return 0;
    // Other messages ahead of a cancel request do not hide it: the worker never removes anything,
    // so a request stuck behind an unrelated message would otherwise never be seen.
    switch (queue->PeekFirstOf(UM_WORKER_ABORT, UM_SOURCE_REMOVED)) {
    case UM_WORKER_ABORT:
        return 2;
    case UM_SOURCE_REMOVED:
        return 4;
    default:
        return 0;
    }
}
