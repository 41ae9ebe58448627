// While rvfinfo writes a preview or a sheet, an interrupt (Ctrl-C, a closed
// terminal, kill) first removes the unfinished file beside the target, then
// ends the process as the signal asks.
#pragma once

#include <csignal>
#include <thread>

namespace rvfinfo {

class InterruptCleanup {
public:
    // Made before any thread that the writing starts, which inherit the
    // blocked signals and leave them to this one's watcher.
    InterruptCleanup();
    ~InterruptCleanup();
    InterruptCleanup(const InterruptCleanup&) = delete;
    InterruptCleanup& operator=(const InterruptCleanup&) = delete;

private:
    sigset_t m_signals;
    sigset_t m_previous;
    int m_signalFd = -1;
    int m_stopFd = -1;
    std::thread m_watcher;
};

}  // namespace rvfinfo
