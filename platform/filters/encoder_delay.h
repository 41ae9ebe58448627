// The sound the encoder is given, started early by the delay of MP3
// encoding and decoding, so that the file's sound plays in step with its
// pictures on any MP3 decoder, the player's chip included.
#pragma once

#include <gst/gst.h>

namespace platform {

// LAME's encoder delay, and the delay every MP3 decoder's synthesis
// filterbank adds: a sample given to the encoder first plays this many
// samples after the start of the stream.
inline constexpr int kMp3EncoderDelaySamples = 576;
inline constexpr int kMp3DecoderDelaySamples = 529;

// On `encoderInput` (raw sound at the encoder's rate), drops the stream's
// first samples for as long as the two delays last and moves every later
// sample's time back by as much, so that the sample that plays first
// carries the time of the stream's start.
void MakeUpForMp3Delay(GstPad* encoderInput);

}  // namespace platform
