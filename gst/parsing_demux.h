// Framework demultiplexers with the parser of each picture stream inside
// them: movlarkpsdemux (mpegpsdemux: MPEG program streams, DVD video, VCD)
// and movlarkavidemux (avidemux). decodebin puts its multiqueue right after
// a demultiplexer and the parser after that, so the parser ran on the
// thread that feeds the picture decoder, which on few CPUs is the one the
// whole conversion waits for (MPEG-4 part 2 and MPEG-2 at a reduced size
// decode on one thread), and a program stream's pictures crossed between
// the threads a 2 KB pack at a time, a wake-up on both sides each time
// (44,000 for two minutes of DVD video). Parsed in here, a picture crosses
// once, on the reading thread's time. The sound and the other streams go
// on as the demultiplexer gives them: their packs are few, and their
// frames would be more.
#pragma once

#include <gst/gst.h>

namespace gstmovlark {

constexpr const char* kProgramStreamDemuxName = "movlarkpsdemux";
constexpr const char* kAviDemuxName = "movlarkavidemux";

// Without the framework's demultiplexer one has no pads, and decodebin
// goes on to the next in rank.
bool RegisterParsingDemuxers(GstPlugin* plugin, guint rank);

// Whether decodebin would put a parser in front of a decoder for nothing:
// the stream says it is parsed already (as our demultiplexers' pictures
// are, whose parser decodebin cannot see) and our picture decoder takes it
// as it stands. A parser that would change the stream's form is still
// wanted.
bool ParserAddsNothing(GstCaps* caps, GstElementFactory* parser);

}  // namespace gstmovlark
