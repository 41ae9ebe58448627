// rvfmux: the Rockbox video multiplexer as a GStreamer element, on
// GstAggregator. A "video" pad takes raw grey pictures (or the luma plane
// of planar YUV) of any size and pixel aspect, which rvf/ reduces and
// dithers; an "audio" pad takes parsed MP3. At the end of both it lays out
// the file and pushes its bytes downstream, so that a sink after it writes
// the file: `rvfmux ! filesink location=out.rvf`.
//
// It writes only in PLAYING: in PAUSED it holds every input where it is,
// and lets a downstream sink preroll on an empty gap buffer, since the file
// comes only at the end.
#pragma once

#include <gst/gst.h>

#include <cstdint>
#include <string>

namespace gstmovlark {

constexpr const char* kRvfMuxName = "rvfmux";

GType RvfMuxGetType();

// For a program that drives the element itself, from its own thread.
// Opens the file's spools before the element first plays (otherwise the
// first picture or sound does), so that a file that cannot be made fails
// the start; false with a message a user can read.
bool RvfMuxOpen(GstElement* mux, std::string* message);
// How far the file is written, in stream time (ns): the end of what the
// slower input has handed over while both run, of the other once one has
// ended; -1 before anything.
int64_t RvfMuxPositionNs(GstElement* mux);

// How far each input has come, read at one moment: which inputs have a
// pad, the end of the last buffer each handed over in stream time (ns, -1
// before any), and whether all of them have ended (the file is being laid
// out then, or is done).
struct RvfMuxInputs {
    bool hasPictures = false;
    bool hasSound = false;
    int64_t picturesEndNs = -1;
    int64_t soundEndNs = -1;
    bool allEnded = false;
};
RvfMuxInputs RvfMuxInputsWritten(GstElement* mux);

}  // namespace gstmovlark
