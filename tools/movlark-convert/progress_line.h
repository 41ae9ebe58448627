// The one-line progress display of the running jobs.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace cli {

struct RunningJob {
    std::string name;          // what the user calls the input
    int64_t framesDone = 0;
    int64_t framesTotal = 0;   // 0 when the length is not known
    double secondsRunning = 0;
    size_t number = 1;         // its place among the run's inputs, from 1
    size_t count = 1;          // how many inputs the run has
    double secondsTotal = 0;   // the input's length; 0 when not known
};

// "[3/10] clip.avi 45% 812 fps 0:03 left" for each job (without the
// counter when the run has one input), separated by " | ", cut to `width`
// columns of the terminal.
std::string FormatProgress(const std::vector<RunningJob>& jobs, size_t width);

// `text` cut to at most `width` columns as a terminal in the current
// locale shows it: wide characters take two, combining ones none, and
// what it cannot show (bad bytes, control characters) becomes '?'.
std::string FitColumns(const std::string& text, size_t width);

// "[3/10] " for the job of a run with several inputs; empty otherwise.
std::string Counter(size_t number, size_t count);

}  // namespace cli
