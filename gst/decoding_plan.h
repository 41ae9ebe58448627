// How much a picture decoder should do for a 112 x 64 screen: the size it
// decodes at and the threads it runs. One plan for our own decoder and for
// the framework's decoders, which the graph sets up for the formats ours
// does not take.
#pragma once

#include <string>

namespace gstmovlark {

// Why a picture of width x height is not decoded at all, or empty when it
// may be. A picture past 8192 x 8192 pixels in area (every video format's
// largest, 8K, is 8192 x 4320; a 60-megapixel photo fits) would take
// hundreds of megabytes to decode for a screen of 112 x 64: such a file
// is a mistake or a decompression bomb.
std::string TooLargeToDecode(int width, int height);

// The CPUs this process may run on (under taskset or in a container, fewer
// than the machine's), at least one.
int UsableCpus();

// How many times a picture of width x height may be halved each way, at
// most mostHalvings times, and still be at least as large as the screen.
int ReducedSizeLevel(int width, int height, int mostHalvings);

// How many conversions this process runs at once (at least one): each
// conversion's decoders then count on their share of the CPUs.
void SetJobsAtOnce(int jobs);

// The CPUs each of the conversions running at once may count on, at least
// one.
int CpusForEachJob();

// How many conversions at once keep the usable CPUs busy: one a CPU.
int JobsThatFit();

// How far a codec's decoding gets faster with more threads.
enum class ThreadGain {
    kEveryThread,  // H.264, H.265
    kUpToEight,    // VP9
    kUpToFour,     // the others
};

// How many threads a picture decoder runs, on its conversion's share of
// the CPUs; reduced: it decodes at a reduced size.
int DecoderThreads(ThreadGain gain, bool reduced);

}  // namespace gstmovlark
