/*
 * Receives SIGINT, SIGTERM and SIGHUP through a descriptor, so the cleanup runs on an ordinary
 * thread and not within the limits of a signal handler. The constructor blocks the signals and
 * starts the watcher, which sleeps until a signal or the stop event comes. The destructor wakes
 * and joins it, then restores the earlier mask.
 */
#include "interrupt_cleanup.h"

#include "rvf/unfinished_files.h"

#include <cerrno>
#include <poll.h>
#include <pthread.h>
#include <sys/eventfd.h>
#include <sys/signalfd.h>
#include <unistd.h>

namespace rvfinfo {

InterruptCleanup::InterruptCleanup()
{
    sigemptyset(&m_signals);
    for (int signal : {SIGINT, SIGTERM, SIGHUP})
        sigaddset(&m_signals, signal);
    pthread_sigmask(SIG_BLOCK, &m_signals, &m_previous);
    m_signalFd = signalfd(-1, &m_signals, SFD_CLOEXEC);
    m_stopFd = eventfd(0, EFD_CLOEXEC);
    if (m_signalFd < 0 || m_stopFd < 0)
        return;  // the signals stay blocked: an interrupt waits for the end of the file
    m_watcher = std::thread([this] {
        pollfd waits[2] = {{m_signalFd, POLLIN, 0}, {m_stopFd, POLLIN, 0}};
        while (::poll(waits, 2, -1) < 0 && errno == EINTR) {
        }
        signalfd_siginfo info{};
        // Woken by the stop event alone, the watcher leaves without removing anything. If both are
        // ready, the signal wins.
        if (!(waits[0].revents & POLLIN) || ::read(m_signalFd, &info, sizeof info) != sizeof info)
            return;
        const int signal = static_cast<int>(info.ssi_signo);
        rvf::unfinished::RemoveAllBeforeExit();
        // With the default action back and the signal unblocked in this thread, raising it ends
        // the process by that signal, which the parent can see in the exit status.
        std::signal(signal, SIG_DFL);
        sigset_t only;
        sigemptyset(&only);
        sigaddset(&only, signal);
        pthread_sigmask(SIG_UNBLOCK, &only, nullptr);
        ::raise(signal);
    });
}

InterruptCleanup::~InterruptCleanup()
{
    if (m_watcher.joinable()) {
        const uint64_t one = 1;
        while (::write(m_stopFd, &one, sizeof one) < 0 && errno == EINTR) {
        }
        m_watcher.join();
    }
    if (m_signalFd >= 0)
        ::close(m_signalFd);
    if (m_stopFd >= 0)
        ::close(m_stopFd);
    // A signal still pending is delivered once the old mask lets it through, so this comes last,
    // after the join and the closing.
    pthread_sigmask(SIG_SETMASK, &m_previous, nullptr);
}

}  // namespace rvfinfo
