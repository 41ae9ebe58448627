/*
 * Counts a running job's clock forward and turns times and frame counts into the texts and int
 * values the window shows.
 */
#include "engine/clock_format.h"

#include "engine/engine_texts.h"

#include <algorithm>
#include <limits>

namespace engine {

void AdvanceClock(int32_t& hours, int32_t& minutes, int32_t& seconds)
{
    if (++seconds == 60) {
        seconds = 0;
        ++minutes;
    }
    // Tested after the seconds have carried, so one call can roll both fields: 0:59:59 becomes
    // 1:00:00.
    if (minutes == 60) {
        minutes = 0;
        ++hours;
    }
}

namespace {

std::string TwoDigits(int32_t value)
{
    std::string text = std::to_string(value);
    return value >= 0 && value < 10 ? "0" + text : text;
}

}  // namespace

std::string ClockText(int32_t hours, int32_t minutes, int32_t seconds)
{
    return engine_texts::kClockPrefix + TwoDigits(hours) + ":" + TwoDigits(minutes) + ":" + TwoDigits(seconds);
}

std::string StreamTimeText(int64_t ns)
{
    // Half a tenth is added before dividing, so the rounding carries into all fields:
    // 59,950,000,000 ns gives 600 tenths, shown as 0:01:00.0. A negative time counts as 0.
    const int64_t tenths = (std::max<int64_t>(ns, 0) + 50'000'000) / 100'000'000;
    const int64_t seconds = tenths / 10;
    return std::to_string(seconds / 3600) + ":" + TwoDigits(static_cast<int32_t>(seconds / 60 % 60)) + ":" +
           TwoDigits(static_cast<int32_t>(seconds % 60)) + "." + std::to_string(tenths % 10);
}

int ProgressUpper(int64_t durationFrames)
{
    return static_cast<int>(std::clamp<int64_t>(durationFrames, 0, std::numeric_limits<int>::max()));
}

int ProgressPosition(int64_t frames, int64_t durationFrames)
{
    // ProgressUpper is never below 0, which keeps the clamp's bounds in order even for a negative
    // length.
    return static_cast<int>(std::clamp<int64_t>(frames, 0, ProgressUpper(durationFrames)));
}

}  // namespace engine
