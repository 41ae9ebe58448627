// Converts one file with the engine's recipe and waits for its end, without
// a window: the graph's events are taken from its queue.
#pragma once

#include "engine/graph_recipe.h"
#include "engine/stall_watchdog.h"

#include <atomic>
#include <cstdint>
#include <string>

namespace cli {

// What a running job shows; written by the job's thread, read by the
// progress display.
struct JobProgress {
    std::atomic<int64_t> framesDone{0};
    std::atomic<int64_t> framesTotal{0};
    std::atomic<double> secondsTotal{0};  // the input's length; 0 when not known
    std::atomic<bool> running{false};
    // steady_clock nanoseconds of the start of the running job's stream
    std::atomic<int64_t> startedNs{0};
};

struct JobOutcome {
    bool failed = true;
    bool skipped = false;  // with -n, for an output that exists; not failed
    std::string comment;  // the window's comment for the same ending
};

struct JobRequest {
    engine::JobSettings settings;  // absolute paths; replaces an existing output only with -f
    bool skipExisting = false;     // -n: an output that exists makes a skip, not a failure
    // How long the position may stand still before the job fails.
    int64_t stallLimitMs = engine::StallWatchdog::kDefaultLimitMs;
};

// Runs the job to its end or until `cancel` turns true. A failed or
// cancelled job leaves no file behind and whatever stood at the output path
// untouched.
JobOutcome ConvertOne(const JobRequest& request, JobProgress& progress, const std::atomic<bool>& cancel);

}  // namespace cli
