// The event queue of a filter graph. Streaming threads queue events; the
// application thread takes them. Each queued event is announced to the
// notify window, from the thread that queued it.
#pragma once

#include "platform/com/dshow.h"

#include <condition_variable>
#include <deque>
#include <mutex>
#include <string>

namespace platform {

class GraphEvents {
public:
    GraphEvents() = default;
    ~GraphEvents();
    GraphEvents(const GraphEvents&) = delete;
    GraphEvents& operator=(const GraphEvents&) = delete;

    void QueueComplete();
    // Only the first error of a graph is queued: once streaming has failed,
    // what follows is a consequence of it and would only bury the cause.
    void QueueError(HRESULT result, const std::string& message);

    // timeoutMs < 0 waits for as long as it takes.
    HRESULT Get(long* code, LONG_PTR* param1, LONG_PTR* param2, long timeoutMs);
    static HRESULT Free(long code, LONG_PTR param1, LONG_PTR param2);

    void SetNotifyWindow(OAHWND window, long message, LONG_PTR instanceData);
    void SetNotifyFlags(long flags);

private:
    struct Event {
        long code;
        LONG_PTR param1;
        LONG_PTR param2;
    };
    void Queue(const Event& event);

    std::mutex m_mutex;
    std::condition_variable m_arrived;
    std::deque<Event> m_events;
    bool m_errorQueued = false;
    OAHWND m_window = nullptr;
    long m_message = 0;
    LONG_PTR m_instanceData = 0;
    bool m_notifyOff = false;
};

}  // namespace platform
