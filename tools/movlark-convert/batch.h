// Runs the planned jobs on a few threads at once and reports each end on the
// calling thread, which also owns the progress display and the user's
// interrupt.
//
// Call BlockRunSignals first thing in main, before any thread exists, so
// that every later thread (the media framework's included) leaves the
// interrupt to the calling thread's wait.
#pragma once

#include "tools/movlark-convert/job_plan.h"
#include "tools/movlark-convert/progress_line.h"

#include <functional>
#include <vector>

namespace cli {

void BlockRunSignals();

struct BatchReport {
    bool anyFailed = false;
    int interruptSignal = 0;  // the signal that cancelled the run, or 0
};

class Batch {
public:
    using EndedHandler = std::function<void(const PlannedJob& job, const JobOutcome& outcome)>;
    using ProgressHandler = std::function<void(const std::vector<RunningJob>& running)>;

    Batch(std::vector<PlannedJob> jobs, int atOnce);

    // Both handlers run on the calling thread; `progress` about four times
    // a second while jobs run, null for none.
    BatchReport Run(const EndedHandler& ended, const ProgressHandler& progress);

private:
    std::vector<PlannedJob> m_jobs;
    int m_atOnce;
};

}  // namespace cli
