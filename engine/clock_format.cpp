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

int ProgressValue(int64_t frames)
{
    return static_cast<int>(std::clamp<int64_t>(frames, 0, INT_MAX));
}

}  // namespace engine
