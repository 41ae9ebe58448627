// How a job that ran compares with what its input said it holds, and the
// words its comment gets for it: what a stalled source reached, what a
// damaged one lost.
#pragma once

#include "engine/input_lengths.h"
#include "engine/stall_watchdog.h"
#include "platform/com/com.h"
#include "platform/com/dshow.h"

#include <cstdint>
#include <string>

namespace engine {

// What the graph's writer took in. A stream the graph did not connect is
// no loss unless the input's own lengths say it has one.
struct WrittenStreams {
    bool pictures = false;  // the graph connected a picture stream
    bool sound = false;     // ... and a sound stream
    int64_t picturesNs = -1;  // end of the last picture written, -1 for none
    int64_t soundNs = -1;     // ... and of the last sound
    bool ended = false;       // every connected input has ended: the file is being laid out
};

// Asks the writer in `graph`; nothing connected when no writer there tells.
WrittenStreams ReadWritten(IGraphBuilder* graph);

// The graph's position in nanoseconds, or -1 when it cannot tell. The
// seeking interface is left counting frames, as the recipe sets it.
int64_t PositionNs(IMediaSeeking* seeking);
// The input's length in nanoseconds, or 0 when it does not say; frames as above.
int64_t DurationNs(IMediaSeeking* seeking);

// One sample of the running job for `watchdog`; true when it has stalled.
// What it watches is the furthest either input of the writer has been
// written, so that sound starting late (after an opening with no sound at
// all) is no stall while the pictures go on, or the graph's own `position`
// where no writer tells. Once every input has ended nothing is a stall:
// laying out a long film's file takes its time.
bool Stalled(StallWatchdog& watchdog, int64_t runningMs, IGraphBuilder* graph, int64_t position);

// Why a job whose position stood still fails: "The input stopped advancing
// at 0:00:01.2".
std::string StalledReason(int64_t positionNs);
// ... at what the writer has written, or else at the graph's position.
std::string StalledReason(IGraphBuilder* graph, IMediaSeeking* seeking);

// What follows "File converted successfully" when the input gave less than
// it said it holds: " (only 0:00:00.3 of 0:00:04.0 could be read; no
// sound)"; empty when nothing worth telling is missing. Each stream is
// measured against its own length where the input tells it, else against
// the whole's: sound the source made shorter than its pictures is no loss.
std::string LossNote(const InputLengths& input, const WrittenStreams& written);

}  // namespace engine
