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

// A frame count as the progress bar takes it: the true count, kept within
// what the bar can hold (negative counts read 0).
int ProgressValue(int64_t frames);

}  // namespace engine
