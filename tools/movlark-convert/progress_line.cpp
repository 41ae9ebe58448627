/*
 * Builds one text line from the running jobs and cuts it to the terminal's width. FormatProgress
 * joins a description of each job and hands the whole line to FitColumns, so when space is short
 * the jobs at the end of the list vanish first. Nothing is kept between calls; how wide a
 * character counts depends on the current locale.
 */
#include "tools/movlark-convert/progress_line.h"

#include <algorithm>
#include <cstdio>
#include <cwchar>

namespace cli {

namespace {

std::string Clock(double seconds)
{
    // Adding a half rounds to the nearest second: 59.6 becomes 60 and prints as "1:00", while 3725
    // prints as "1:02:05".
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
    std::string text = Counter(job.number, job.count) + BaseName(job.name);
    // Before any time has passed the rate stays 0, which also keeps the time left out of the text.
    const double fps = job.secondsRunning > 0 ? job.framesDone / job.secondsRunning : 0;
    char part[64];
    if (job.framesTotal > 0) {
        // The total may be too low, so the count is capped to keep the share at 100% or less. The
        // division truncates: 999 of 1000 frames is 99%.
        const int64_t done = std::min(job.framesDone, job.framesTotal);
        std::snprintf(part, sizeof part, " %d%%", static_cast<int>(done * 100 / job.framesTotal));
        text += part;
    }
    std::snprintf(part, sizeof part, " %.0f fps", fps);
    text += part;
    if (job.framesTotal > 0 && fps > 0) {
        // With 100 of 300 frames done in 2 seconds the rate is 50, and 200 / 50 gives "0:04 left".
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

std::string Counter(size_t number, size_t count)
{
    if (count <= 1)
        return {};
    std::string text = "[";
    text += std::to_string(number);
    text += '/';
    text += std::to_string(count);
    text += "] ";
    return text;
}

std::string FitColumns(const std::string& text, size_t width)
{
    std::string fitted;
    size_t used = 0;
    std::mbstate_t state{};
    for (size_t at = 0; at < text.size();) {
        wchar_t character = 0;
        size_t length = std::mbrtowc(&character, text.data() + at, text.size() - at, &state);
        int columns = 1;
        bool shown = false;
        if (length == static_cast<size_t>(-1) || length == static_cast<size_t>(-2) || length == 0) {
            // After a failed conversion the shift state cannot be relied on. It is reset and a
            // single byte is consumed, so the loop moves on and can pick up the next good
            // character.
            state = std::mbstate_t{};
            length = 1;
        } else {
            columns = wcwidth(character);
            shown = columns >= 0;
            if (!shown)
                columns = 1;
        }
        // A character is taken whole or not at all, so a wide one at the edge can leave the result
        // one column short.
        if (used + static_cast<size_t>(columns) > width)
            break;
        if (shown)
            fitted.append(text, at, length);
        else
            fitted += '?';
        used += static_cast<size_t>(columns);
        at += length;
    }
    return fitted;
}

std::string FormatProgress(const std::vector<RunningJob>& jobs, size_t width)
{
    std::string line;
    for (const RunningJob& job : jobs) {
        if (!line.empty())
            line += " | ";
        line += Describe(job);
    }
    return FitColumns(line, width);
}

}  // namespace cli
