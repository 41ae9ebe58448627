// The elapsed-time clock of the running job and the progress bar's numbers.
#pragma once

#include <cstdint>
#include <string>

namespace engine {

// One second more: seconds and minutes stay within 0 to 59, hours grow
// without bound.
void AdvanceClock(int32_t& hours, int32_t& minutes, int32_t& seconds);

// "Elapsed Time: 01:02:03"; each field has at least two digits.
std::string ClockText(int32_t hours, int32_t minutes, int32_t seconds);

// The progress bar holds 16-bit values. A duration that fits is shown in
// frames; a longer one in 65,535 equal steps of its length, so that the bar
// fills steadily to its end whatever the length.
inline constexpr int kProgressBarMax = 65535;

// The bar's upper bound for an input of `durationFrames`.
int ProgressUpper(int64_t durationFrames);
// The bar's position at frame `frames`, within 0 and the upper bound.
int ProgressPosition(int64_t frames, int64_t durationFrames);

}  // namespace engine
