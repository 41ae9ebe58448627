// movlarkgifdemux: a GIF file's pictures, each once, at the times its
// delays give them (see GifShowNs), for movlarkgifdec to compose. The
// framework's libav GIF demultiplexer gives every picture the time 0 and
// repeats the file for ever, so a conversion of it never ends; the file's
// loop count is not followed here either: a converted GIF plays once.
//
// The file is taken whole before the first picture goes on (a GIF is
// small, and its whole length is then known); a file that ends early or
// is damaged gives the pictures that could be read. A GIF of one picture
// is a still, timed as the other still pictures are: from 0, for no
// length of its own.
#pragma once

#include <gst/gst.h>

namespace gstmovlark {

constexpr const char* kGifDemuxName = "movlarkgifdemux";
// What goes from the demultiplexer to the decoder: one picture a buffer,
// the first with the file's header in front, and after the last an empty
// buffer that shows the last picture again (see gif_demux.cpp).
constexpr const char* kGifPicturesCaps = "video/x-movlark-gif";

bool RegisterGifDemux(GstPlugin* plugin, guint rank);

}  // namespace gstmovlark
