// How long the stream that reaches a pad says it is, on its own: sound a
// file was made with shorter than its pictures is told apart from sound
// cut short.
#pragma once

#include <gst/gst.h>

#include <cstdint>

namespace platform {

// In nanoseconds, -1 when nothing says. A length the stream's tags carry
// comes first: Matroska files keep one for each track there, while their
// demultiplexer answers the whole file's for every stream. Else the
// demultiplexer's answer for the stream, asked through the elements before
// `input` (an AVI's streams each have their own).
int64_t StreamLengthAt(GstPad* input);

// The "DURATION=H:MM:SS.fraction" a Matroska track's tags give, in
// nanoseconds; -1 for any other text.
int64_t LengthOfDurationTag(const char* text);

}  // namespace platform
