// How long an input says it is, as a whole and stream by stream: what a
// job's written streams are measured against to tell what was lost.
#pragma once

#include "platform/com/dshow.h"

#include <cstdint>
#include <string>

namespace engine {

// In nanoseconds, 0 where the input does not say. A stream's own length
// tells apart a sound track made shorter than its pictures (no loss) from
// one cut short.
struct InputLengths {
    int64_t wholeNs = 0;
    int64_t picturesNs = 0;
    int64_t soundNs = 0;
};

// For the rendered `graph` of the file at `path` whose graph reported
// `graphNs` (0 for none): the longer of what the graph's streams and the
// file's own header say.
InputLengths ReadInputLengths(IGraphBuilder* graph, const std::string& path, int64_t graphNs);

// Of `whole`, what lies in the part from `startNs` for `lengthNs` (0: to
// the end).
InputLengths WithinPart(const InputLengths& whole, int64_t startNs, int64_t lengthNs);

}  // namespace engine
