// movlarkpsdemux: the framework's MPEG program stream demultiplexer with the
// parser of each picture stream inside it. A program stream (DVD video, VCD,
// .mpg) carries its pictures in packs of 2 KB, and decodebin puts its
// multiqueue right after a demultiplexer, the parser after that: every pack
// crossed from the reading thread to the decoding one, a wake-up on both
// sides each time (44,000 for two minutes of DVD video), and the parser's
// work fell on the decoding thread. Parsed in here, a picture crosses once.
// The sound and the other streams go on as the demultiplexer gives them:
// their packs are few, and their frames would be more.
#pragma once

#include <gst/gst.h>

namespace gstmovlark {

constexpr const char* kProgramStreamDemuxName = "movlarkpsdemux";

// Registers nothing, and is still true, where the framework's
// demultiplexer is not installed.
bool RegisterProgramStreamDemux(GstPlugin* plugin, guint rank);

// Whether decodebin would put a parser in front of a decoder for nothing:
// the stream says it is parsed already (as movlarkpsdemux's pictures are,
// whose parser decodebin cannot see) and our picture decoder takes it as it
// stands. A parser that would change the stream's form is still wanted.
bool ParserAddsNothing(GstCaps* caps, GstElementFactory* parser);

}  // namespace gstmovlark
