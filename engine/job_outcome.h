// How a job that ran compares with what its input said it holds, and the
// words its comment gets for it: what a stalled source reached, what a
// damaged one lost.
#pragma once

#include "platform/com.h"
#include "platform/dshow.h"

#include <cstdint>
#include <string>

namespace engine {

// What the graph's writer took in. A stream the graph did not connect is
// no loss: only a connected one that gave nothing is.
struct WrittenStreams {
    bool pictures = false;  // the graph connected a picture stream
    bool sound = false;     // ... and a sound stream
    int64_t picturesNs = -1;  // end of the last picture written, -1 for none
    int64_t soundNs = -1;     // ... and of the last sound
};

// Asks the writer in `graph`; nothing connected when no writer there tells.
WrittenStreams ReadWritten(IGraphBuilder* graph);

// The graph's position in nanoseconds, or -1 when it cannot tell. The
// seeking interface is left counting frames, as the recipe sets it.
int64_t PositionNs(IMediaSeeking* seeking);
// The input's length in nanoseconds, or 0 when it does not say; frames as above.
int64_t DurationNs(IMediaSeeking* seeking);

// Why a job whose position stood still fails: "The input stopped advancing
// at 0:00:01.2".
std::string StalledReason(int64_t positionNs);

// What follows "File converted successfully" when the input gave less than
// it said it holds: " (only 0:00:00.3 of 0:00:04.0 could be read; no
// sound)"; empty when nothing worth telling is missing. `inputNs` is the
// length the graph reported at the start, 0 when none.
std::string LossNote(int64_t inputNs, const WrittenStreams& written);

}  // namespace engine
