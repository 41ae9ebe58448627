// A gate the streaming threads pass on their way into the writer, so that a
// stopped graph writes nothing more, whatever the framework's sinks do.
//
// Pausing the pipeline alone is not enough: a sink that does not follow the
// clock and is told to pause just as it starts to play can miss its preroll
// and stream on, to the end of the file, while the graph reads as paused.
//
// Threads: Enter and Leave come from the streaming threads; Hold, Resume and
// Close from the application thread. Hold must come after the pipeline has
// been paused and Resume before it plays again: a thread waiting here holds
// its sink's streaming lock, which the sink's state changes take.
#pragma once

#include <condition_variable>
#include <mutex>

namespace platform {

class StreamGate {
public:
    // Waits while the gate is held. False once it is closed: the caller
    // must then write nothing and give up its data.
    bool Enter()
    {
        std::unique_lock lock(m_mutex);
        m_changed.wait(lock, [this] { return !m_held || m_closed; });
        if (m_closed)
            return false;
        ++m_inside;
        return true;
    }

    void Leave()
    {
        std::lock_guard lock(m_mutex);
        --m_inside;
        m_changed.notify_all();
    }

    // Stops the streaming threads at the gate; returns once none is inside.
    void Hold()
    {
        std::unique_lock lock(m_mutex);
        m_held = true;
        m_changed.wait(lock, [this] { return m_inside == 0; });
    }

    void Resume()
    {
        std::lock_guard lock(m_mutex);
        m_held = false;
        m_changed.notify_all();
    }

    // For good: every thread waiting or coming later is turned away, so
    // that the pipeline can be shut down.
    void Close()
    {
        std::lock_guard lock(m_mutex);
        m_closed = true;
        m_changed.notify_all();
    }

private:
    std::mutex m_mutex;
    std::condition_variable m_changed;
    bool m_held = false;
    bool m_closed = false;
    int m_inside = 0;
};

// One passage through the gate, left when it goes out of scope.
class GatePassage {
public:
    explicit GatePassage(StreamGate& gate) : m_gate(gate), m_entered(gate.Enter()) {}
    ~GatePassage()
    {
        if (m_entered)
            m_gate.Leave();
    }
    GatePassage(const GatePassage&) = delete;
    GatePassage& operator=(const GatePassage&) = delete;
    explicit operator bool() const { return m_entered; }

private:
    StreamGate& m_gate;
    bool m_entered;
};

}  // namespace platform
