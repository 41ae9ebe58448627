// The framework's decoder bin, made so that a part it has started cannot
// fail without the graph hearing of it.
//
// While the bin brings a demultiplexer or decoder it is trying up to pause,
// it keeps that element's errors to itself, so that it can try another one
// instead. An element whose streaming thread fails in that moment (a
// truncated file's demultiplexer finding no header) has in fact started:
// the bin goes on with it, throws its error away, and no stream ever comes.
// The graph would wait for a render that cannot settle.
#pragma once

#include <gst/gst.h>

namespace platform {

// A new decoder bin (a floating reference), or null when the framework has
// none. It behaves as "decodebin" does, except that an error of an element
// that reached the paused state goes on to the graph's bus.
GstElement* MakeDecoderBin();

}  // namespace platform
