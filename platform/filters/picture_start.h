// Where the pictures start, for the sound's encoder. The writer places
// encoded sound against its first picture in whole MP3 frames (26 ms), so
// encoded sound in step with its pictures must itself start where they do,
// to the sample: a source's sound often starts a little before its pictures
// (its encoder's delay, kept in the times: AC-3's 256 samples, WMA's 2048).
#pragma once

#include <gst/gst.h>

#include <memory>

namespace platform {

class PictureStart;

// Holds the sound at `feedingQueue`'s output, before it is converted and
// encoded, until the writer that `encoderOutput` feeds has its first
// picture; no longer than the queue holds the sound coming behind (a
// source whose pictures come late must not stop), and not at all where the
// writer takes no pictures.
std::shared_ptr<PictureStart> AwaitPictureStart(GstElement* feedingQueue, GstPad* encoderOutput);

// The running time of the first picture; GST_CLOCK_TIME_NONE where it is
// not known (no pictures, or they came too late). Known before the first
// sound reaches the encoder.
GstClockTime FirstPictureTime(const PictureStart& start);

}  // namespace platform
