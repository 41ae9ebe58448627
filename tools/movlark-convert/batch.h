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

// The comment of a job an interrupt kept from starting.
inline constexpr char kNotConvertedComment[] = "not converted: interrupted";

struct BatchReport {
    bool anyFailed = false;
    int interruptSignal = 0;  // the signal that cancelled the run, or 0
    int converted = 0;
    int failed = 0;           // cancelled jobs included
    int skipped = 0;
    int notConverted = 0;     // never started, for the interrupt
};

class Batch {
public:
    using EndedHandler = std::function<void(const PlannedJob& job, const JobOutcome& outcome)>;
    using ProgressHandler = std::function<void(const std::vector<RunningJob>& running)>;

    Batch(std::vector<PlannedJob> jobs, int atOnce);

    // Both handlers run on the calling thread; `progress` about four times
    // a second while jobs run, null for none. After an interrupt every job
    // that never started ends too, with kNotConvertedComment.
    BatchReport Run(const EndedHandler& ended, const ProgressHandler& progress);

private:
    std::vector<PlannedJob> m_jobs;
    int m_atOnce;
};

}  // namespace cli
