#include "platform/decoding_plan.h"

#include <sched.h>

#include <algorithm>
#include <cstdint>

namespace platform {
namespace {

// A reduced decode is the source's own low frequencies, so what the writer
// averages into each of the screen's pixels barely changes while the
// decoder does a fraction of the work: a quarter-size decode of the bench's
// 640 x 480 MPEG-4 clip, averaged to the screen, is within 39 dB of the full
// decode's, far below the one-bit dither's own error. A half or a quarter
// is as far as the codecs go.
constexpr int kKeepWidth = 112;
constexpr int kKeepHeight = 64;
constexpr int kMostHalvings = 2;

// Beyond four threads the codecs other than H.264 and H.265 (MPEG-4 part 2
// above all) spend more on handing pictures between threads than they
// gain, several times over at fifteen.
constexpr int kMostForOthers = 4;

}  // namespace

int UsableCpus()
{
    cpu_set_t cpus;
    CPU_ZERO(&cpus);
    if (sched_getaffinity(0, sizeof cpus, &cpus) != 0)
        return 1;
    return std::max(CPU_COUNT(&cpus), 1);
}

int ReducedSizeLevel(int width, int height, int mostHalvings)
{
    const int most = std::min(mostHalvings, kMostHalvings);
    int level = 0;
    while (level < most && (width >> (level + 1)) >= kKeepWidth && (height >> (level + 1)) >= kKeepHeight)
        ++level;
    return level;
}

int DecoderThreads(bool scalesWithThreads, bool reduced)
{
    // A reduced picture is so little work that any handing between threads
    // costs more than it gains: the bench's 640 x 480 MPEG-4 clip converts
    // in 2.0 s on one thread against 2.8 s on two (two CPUs), 1.9 against
    // 3.2 s on four (fifteen CPUs).
    if (reduced)
        return 1;
    // Frame threads cost a set of pictures each (on 2 CPUs, 6 MB at 720p)
    // but decode H.264 of one slice a picture in a fifth less time.
    if (scalesWithThreads)
        return UsableCpus();
    return std::min(UsableCpus(), kMostForOthers);
}

std::string TooLargeToDecode(int width, int height)
{
    constexpr int64_t kMostSide = 8192;
    if (static_cast<int64_t>(width) * height <= kMostSide * kMostSide)
        return {};
    return "The picture is too large: " + std::to_string(width) + " x " + std::to_string(height) +
           " pixels, more than the " + std::to_string(kMostSide) + " x " + std::to_string(kMostSide) +
           " that can be converted.";
}

}  // namespace platform
