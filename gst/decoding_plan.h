// How much a picture decoder should do for a 112 x 64 screen: the size it
// decodes at and the threads it runs. One plan for our own decoder and for
// the framework's decoders, which the graph sets up for the formats ours
// does not take.
#pragma once

namespace gstmovlark {

// The CPUs this process may run on (under taskset or in a container, fewer
// than the machine's), at least one.
int UsableCpus();

// How many times a picture of width x height may be halved each way, at
// most mostHalvings times, and still be at least as large as the screen.
int ReducedSizeLevel(int width, int height, int mostHalvings);

// How many threads a picture decoder runs. scalesWithThreads: a codec whose
// decoding gets faster with every thread (H.264, H.265); reduced: it
// decodes at a reduced size.
int DecoderThreads(bool scalesWithThreads, bool reduced);

}  // namespace gstmovlark
