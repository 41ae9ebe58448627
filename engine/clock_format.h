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

// A time in a stream, to the nearest tenth of a second: "0:00:01.2",
// "1:23:45.6"; hours grow without bound.
std::string StreamTimeText(int64_t ns);

// The progress bar counts frames: its range is the input's length in frames
// and its position the current frame, both in full (a 32-bit range, not the
// control's 16-bit one, which wraps). Lengths beyond what an int holds, far
// beyond any real video, are cut to the largest int.

// The bar's upper bound for an input of `durationFrames`.
int ProgressUpper(int64_t durationFrames);
// The bar's position at frame `frames`, within 0 and the upper bound.
int ProgressPosition(int64_t frames, int64_t durationFrames);

}  // namespace engine
