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
// Samples in a frame of MPEG-1 layer III, the only kind the encoder makes.
inline constexpr int kMp3FrameSamples = 1152;

// On `encoderInput` (raw sound at the encoder's rate, fed by `feedingQueue`
// and encoded to `encoderOutput`): the sound starts where the pictures
// start, to the sample, and early by the two delays, so that the sample
// that plays first belongs to the first picture. Where the pictures' start
// is not known, the sound's own start stands for it.
void MakeUpForMp3Delay(GstElement* feedingQueue, GstPad* encoderInput, GstPad* encoderOutput);

}  // namespace platform
