#include "gst/decoding_plan.h"

#include <sched.h>

#include <algorithm>
#include <atomic>
#include <cstdint>

namespace gstmovlark {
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

// Beyond four threads the codecs other than H.264, H.265 and VP9 (MPEG-4
// part 2 above all) spend more on handing pictures between threads than
// they gain, several times over at fifteen.
constexpr int kMostForOthers = 4;
// VP9 at 720p on eight CPUs converts in 5.4 s on eight frame threads
// against 6.5 s on four (ffmpeg's equivalent job: 6.3 s), for 9 MB more,
// and no faster on fifteen, which take 14 MB more than eight.
constexpr int kMostForVp9 = 8;
// H.264, H.265 and VP9 frame threads wait on one another's rows: on up to
// this many CPUs one thread more than the CPUs, as libavcodec would choose
// itself, keeps them busier. On two CPUs (medians of 5 to 9 runs) H.264
// 720p and 1080p converted 6 and 4-8 % faster, H.265 1080p 10 %, VP9 9 %,
// for 6 MB at 720p and 7 at 1080p (97 MB against ffmpeg's 100 for the
// same job); on four 4 % for 10 MB. On eight the ninth thread gained 2-3 %
// and took 3-7 MB past ffmpeg's own peak.
constexpr int kMostCpusForASpareThread = 4;

// Conversions running at once in this process, which share its CPUs.
std::atomic<int> gJobsAtOnce{1};

// What one conversion keeps busy beside others, its decoder on one thread:
// alone on two CPUs it keeps one and a half busy, but beside others its
// threads wait on one another often enough that one a CPU fills them best.
// On eight CPUs of a shared machine, sixteen 2-minute SD files convert in
// 4.6 s eight at once, 5.0 s six, 5.7 s five or four.
constexpr int kCpusPerJob = 1;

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

void SetJobsAtOnce(int jobs) { gJobsAtOnce.store(std::max(jobs, 1)); }

int CpusForEachJob() { return std::max(UsableCpus() / gJobsAtOnce.load(), 1); }

int JobsThatFit() { return std::max(UsableCpus() / kCpusPerJob, 1); }

int DecoderThreads(ThreadGain gain, bool reduced)
{
    const int cpus = CpusForEachJob();
    // A frame thread costs MPEG-4 part 2 at a quarter size about a fifth
    // more CPU time in all (libavcodec's own, in ffmpeg as in ours: the
    // bench's 640 x 480 clip takes 1.6 CPU seconds on one thread, 2.1 on
    // two), which pays only where CPUs are spare beside the rest of the
    // conversion: on two CPUs it converts in 1.1 s on one thread against
    // 1.4 s on two, on eight in 1.25 s against 0.86 s on four.
    if (reduced)
        return cpus <= 2 ? 1 : std::min(cpus, kMostForOthers);
    // Frame threads cost a set of pictures each (on 2 CPUs, 6 MB at 720p)
    // but decode H.264 of one slice a picture in a fifth less time.
    const int frameThreads = cpus > 1 && cpus <= kMostCpusForASpareThread ? cpus + 1 : cpus;
    switch (gain) {
    case ThreadGain::kEveryThread:
        return frameThreads;
    case ThreadGain::kUpToEight:
        return std::min(frameThreads, kMostForVp9);
    case ThreadGain::kUpToFour:
        break;
    }
    return std::min(cpus, kMostForOthers);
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

}  // namespace gstmovlark
