// rvffilesink: writes what comes to it into a temporary file beside its
// location and puts that file in place only at the end of the stream, so
// that a failed or cancelled run leaves whatever was there untouched and
// no half-written file behind (see rvf/file_io.h and rvf/unfinished_files.h).
// After rvfmux, which sends the whole file at its end and marks that end
// with an empty buffer flagged as a marker; a stream that ends without it
// leaves nothing behind.
#pragma once

#include <gst/gst.h>

#include <string>

namespace gstmovlark {

constexpr const char* kRvfFileSinkName = "rvffilesink";
// The application message the sink posts once the file is in place.
constexpr const char* kFileInPlaceMessage = "rvffilesink-in-place";

GType RvfFileSinkGetType();

// For a program that drives the element itself, from its own thread, before
// the element first plays: makes the temporary file, so that a file that
// cannot be made fails the start. False with a message a user can read.
bool RvfFileSinkOpen(GstElement* sink, std::string* message);

}  // namespace gstmovlark
