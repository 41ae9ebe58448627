// Sound of more channels than the device plays, mixed down to stereo the
// way films are meant to be heard in two: the fronts in full, the centre
// (the dialogue) and the surrounds at -3 dB, the LFE left out.
#pragma once

#include <gst/audio/audio.h>
#include <gst/gst.h>

#include <array>
#include <vector>

namespace platform {

// Left and right's share of each input channel, in the input's order,
// scaled so that no sum of full-scale channels clips. Empty for mono and
// stereo, which stay as they are. Channels without positions take the
// framework's default layout for their count.
std::array<std::vector<float>, 2> StereoDownmixOf(const GstAudioInfo& input);

// Keeps `convert` (an audioconvert) mixing whatever its input turns out to
// be into what the device plays: mono stays mono, stereo stays stereo, more
// is mixed down to stereo. `output` is the capsfilter after it, whose caps
// (as given, in the rate and format the encoder takes) get the channel
// count the input calls for before the convert negotiates.
void MixToStereoBeforeNegotiation(GstElement* convert, GstElement* output);

}  // namespace platform
