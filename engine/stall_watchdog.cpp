/*
 * Times a standstill from the first sample that showed the current position.
 */
#include "engine/stall_watchdog.h"

namespace engine {

bool StallWatchdog::Stalled(int64_t runningMs, int64_t position)
{
    if (!m_sampled || position != m_position) {
        m_sampled = true;
        m_position = position;
        m_sinceMs = runningMs;
        return false;
    }
    // With a limit of 10000, a position first seen at 2000 stalls at 12000.
    return runningMs - m_sinceMs >= m_limitMs;
}

}  // namespace engine
