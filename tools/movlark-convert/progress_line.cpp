#include "tools/movlark-convert/progress_line.h"

#include <algorithm>
#include <cstdio>

namespace cli {

namespace {

std::string Clock(double seconds)
{
    const long total = static_cast<long>(seconds + 0.5);
    char text[32];
    if (total >= 3600)
        std::snprintf(text, sizeof text, "%ld:%02ld:%02ld", total / 3600, total / 60 % 60, total % 60);
    else
        std::snprintf(text, sizeof text, "%ld:%02ld", total / 60, total % 60);
    return text;
}

std::string BaseName(const std::string& path)
{
    const size_t slash = path.rfind('/');
    return slash == std::string::npos ? path : path.substr(slash + 1);
}

std::string Describe(const RunningJob& job)
{
    std::string text = BaseName(job.name);
    const double fps = job.secondsRunning > 0 ? job.framesDone / job.secondsRunning : 0;
    char part[64];
    if (job.framesTotal > 0) {
        const int64_t done = std::min(job.framesDone, job.framesTotal);
        std::snprintf(part, sizeof part, " %d%%", static_cast<int>(done * 100 / job.framesTotal));
        text += part;
    }
    std::snprintf(part, sizeof part, " %.0f fps", fps);
    text += part;
    if (job.framesTotal > 0 && fps > 0) {
        const double left = std::max<int64_t>(0, job.framesTotal - job.framesDone) / fps;
        // Appended piece by piece: `" " + Clock(left)` makes GCC 12 at -O3
        // see an overlapping copy inside std::string that cannot happen.
        text += ' ';
        text += Clock(left);
        text += " left";
    }
    return text;
}

}  // namespace

std::string FormatProgress(const std::vector<RunningJob>& jobs, size_t width)
{
    std::string line;
    for (const RunningJob& job : jobs) {
        if (!line.empty())
            line += " | ";
        line += Describe(job);
    }
    if (line.size() > width) {
        line.resize(width);
        // Not half a character at the cut: drop a last character whose
        // bytes do not all fit.
        size_t start = line.size();
        while (start > 0 && (static_cast<unsigned char>(line[start - 1]) & 0xC0) == 0x80)
            --start;
        if (start > 0) {
            const unsigned char lead = static_cast<unsigned char>(line[start - 1]);
            const size_t length = lead >= 0xF0 ? 4 : lead >= 0xE0 ? 3 : lead >= 0xC0 ? 2 : 1;
            if (start - 1 + length > line.size())
                line.resize(start - 1);
        }
    }
    return line;
}

}  // namespace cli
