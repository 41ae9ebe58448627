// Tells when a running job's position has stood still too long, so that a
// source that never ends (a demuxer looping over its file at one time, a
// stream that stops sending) fails the job instead of holding it for ever.
// It keeps no clock: the caller feeds it the job's running time, paused
// time left out, with each sample of the position.
#pragma once

#include <cstdint>

namespace engine {

class StallWatchdog {
public:
    // Long enough for any real source's slowest start (a network folder, a
    // container whose streams begin seconds apart), short enough that a
    // user sees a hung job end.
    static constexpr int64_t kDefaultLimitMs = 10000;

    explicit StallWatchdog(int64_t limitMs = kDefaultLimitMs) : m_limitMs(limitMs) {}

    // One sample: `runningMs` of running so far, the graph at `position`
    // (in any unit, the same each time). True once the position has not
    // changed for the limit.
    bool Stalled(int64_t runningMs, int64_t position);

private:
    int64_t m_limitMs;
    bool m_sampled = false;
    int64_t m_position = 0;
    int64_t m_sinceMs = 0;
};

}  // namespace engine
