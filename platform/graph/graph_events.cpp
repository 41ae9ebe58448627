/*
 * Hands events from the threads that queue them to callers of Get, oldest first, under one mutex.
 * A window post only announces an event, which stays queued until Get takes it. An error's text is
 * a heap copy carried in param2: the taker must pass it to Free, and the destructor frees those
 * never taken.
 */
#include "platform/graph/graph_events.h"

#include <chrono>
#include <cstdlib>
#include <cstring>

namespace platform {

GraphEvents::~GraphEvents()
{
    for (const Event& event : m_events)
        Free(event.code, event.param1, event.param2);
}

void GraphEvents::QueueComplete() { Queue({EC_COMPLETE, 0, 0}); }

void GraphEvents::QueueError(HRESULT result, const std::string& message)
{
    {
        std::lock_guard lock(m_mutex);
        if (m_errorQueued)
            return;
        // Tested and set under one lock, so two threads failing together queue one error; the
        // scope then ends because Queue locks the same non-recursive mutex.
        m_errorQueued = true;
    }
    char* text = strdup(message.c_str());
    Queue({EC_ERRORABORT, static_cast<LONG_PTR>(result), reinterpret_cast<LONG_PTR>(text)});
}

void GraphEvents::Queue(const Event& event)
{
    std::lock_guard lock(m_mutex);
    m_events.push_back(event);
    m_arrived.notify_all();
    // Posted under the lock, so that once SetNotifyWindow(nullptr) has
    // returned no thread is still about to post to the old window.
    if (m_window && !m_notifyOff)
        m_window->PostGraphNotify(static_cast<uint32_t>(m_message), m_instanceData);
}

HRESULT GraphEvents::Get(long* code, LONG_PTR* param1, LONG_PTR* param2, long timeoutMs)
{
    if (!code || !param1 || !param2)
        return E_POINTER;
    std::unique_lock lock(m_mutex);
    auto ready = [this] { return !m_events.empty(); };
    // A timeout of 0 polls, and on E_ABORT the outputs stay unwritten.
    if (timeoutMs < 0)
        m_arrived.wait(lock, ready);
    else if (!m_arrived.wait_for(lock, std::chrono::milliseconds(timeoutMs), ready))
        return E_ABORT;
    const Event event = m_events.front();
    m_events.pop_front();
    *code = event.code;
    *param1 = event.param1;
    *param2 = event.param2;
    return S_OK;
}

HRESULT GraphEvents::Free(long code, LONG_PTR, LONG_PTR param2)
{
    if (code == EC_ERRORABORT)
        std::free(reinterpret_cast<char*>(param2));
    return S_OK;
}

void GraphEvents::SetNotifyWindow(OAHWND window, long message, LONG_PTR instanceData)
{
    std::lock_guard lock(m_mutex);
    m_window = window;
    m_message = message;
    m_instanceData = instanceData;
}

void GraphEvents::SetNotifyFlags(long flags)
{
    std::lock_guard lock(m_mutex);
    // Only bit 0 counts: 3 silences the posts, 2 restores them.
    m_notifyOff = (flags & 1) != 0;
}

}  // namespace platform
