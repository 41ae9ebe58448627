#include "engine/clock_format.h"

#include "engine/engine_texts.h"

#include <algorithm>
#include <climits>

namespace engine {

void AdvanceClock(int32_t& hours, int32_t& minutes, int32_t& seconds)
{
    if (++seconds == 60) {
        seconds = 0;
        ++minutes;
    }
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

int ProgressUpper(int64_t durationFrames)
{
    return static_cast<int>(std::clamp<int64_t>(durationFrames, 0, kProgressBarMax));
}

int ProgressPosition(int64_t frames, int64_t durationFrames)
{
    const int upper = ProgressUpper(durationFrames);
    if (durationFrames <= kProgressBarMax)
        return static_cast<int>(std::clamp<int64_t>(frames, 0, upper));
    const double scaled = static_cast<double>(frames) / static_cast<double>(durationFrames) * kProgressBarMax;
    return static_cast<int>(std::clamp(scaled, 0.0, static_cast<double>(upper)));
}

}  // namespace engine
