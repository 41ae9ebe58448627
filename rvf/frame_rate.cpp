#include "rvf/frame_rate.h"

#include "rvf/format.h"

#include <cmath>

namespace rvf {

bool IsAcceptableFrameRate(double fps) { return std::isfinite(fps) && fps > 0 && fps <= kMaxFrameRate; }

namespace {
constexpr int64_t kMostRepeats = int64_t{1} << 40;
uint32_t TicksPerFrame(double fileRate) { return static_cast<uint32_t>(std::lround(kTimerHz / fileRate)); }
}  // namespace

FrameRatePlan PlanFrameRate(double fps)
{
    FrameRatePlan plan;
    plan.sampleRate = fps;
    const double slowestRate = kTimerHz / kMaxFrameTime;
    const double repeats = std::ceil(slowestRate / fps);
    if (repeats > kMostRepeats) {
        // One picture for longer than any clip lasts: the first one is all
        // that shows, whatever the exact multiple.
        plan.repeats = kMostRepeats;
        plan.frameTime = kMaxFrameTime;
        plan.fileRate = kTimerHz / kMaxFrameTime;
        plan.sampleRate = plan.fileRate / double(kMostRepeats);
        return plan;
    }
    plan.repeats = fps >= slowestRate ? 1 : static_cast<int64_t>(repeats);
    while (TicksPerFrame(fps * double(plan.repeats)) > kMaxFrameTime)
        ++plan.repeats;
    plan.fileRate = fps * double(plan.repeats);
    plan.frameTime = TicksPerFrame(plan.fileRate);
    return plan;
}

namespace {
// Bytes a second of audio blocks that carry `kbps` of MP3.
double AudioBlockBytesPerSecond(int kbps)
{
    return kbps * 1000.0 / 8 * kBlockSize / (kBlockSize - kAudioHeaderSize);
}
}  // namespace

bool SoundFitsTheDisk(double framesPerSecond, bool pictures, int kbps)
{
    if (kbps <= 0 || (pictures && !IsAcceptableFrameRate(framesPerSecond)))
        return false;
    const double budget = kMaxFrameRate * kBlockSize + AudioBlockBytesPerSecond(kReckonedSoundKbps);
    const double pictureBytes = pictures ? PlanFrameRate(framesPerSecond).fileRate * kBlockSize : 0;
    return pictureBytes + AudioBlockBytesPerSecond(kbps) <= budget;
}

}  // namespace rvf
