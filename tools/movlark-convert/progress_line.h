// The one-line progress display of the running jobs.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace cli {

struct RunningJob {
    std::string name;          // what the user calls the input
    int64_t framesDone = 0;
    int64_t framesTotal = 0;   // 0 when the length is not known
    double secondsRunning = 0;
};

// "clip.avi 45% 812 fps 0:03 left" for each job, separated by " | ", cut
// to `width` characters.
std::string FormatProgress(const std::vector<RunningJob>& jobs, size_t width);

}  // namespace cli
