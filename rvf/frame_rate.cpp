#include "rvf/frame_rate.h"

#include "rvf/format.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>

namespace rvf {

bool IsAcceptableFrameRate(double fps) { return std::isfinite(fps) && fps > 0 && fps <= kMaxFrameRate; }

namespace {

constexpr int64_t kMostRepeats = int64_t{1} << 40;
constexpr uint32_t kCounterSpan = 65536;
constexpr uint32_t kMostPrescale = 8;
constexpr double kOndioClockHz = 12'000'000.0;
// How far from the rate asked for the frame time may move to suit the Ondio:
// a hundredth of a percent of the rate, which nobody sees; it buys that
// model's timer a period within a tick or so of the Recorder's.
constexpr double kRateLeeway = 1e-4;

uint32_t Prescaler(uint32_t count)
{
    uint32_t prescale = 1;
    while (prescale < kMostPrescale && count / prescale > kCounterSpan)
        prescale *= 2;
    return prescale;
}

uint32_t TimerRuns(uint32_t count)
{
    const uint32_t prescale = Prescaler(count);
    return count / prescale * prescale;
}

uint32_t OndioCount(uint32_t frameTime) { return static_cast<uint32_t>(uint64_t{frameTime} * 625 / 576); }

// The frame time for frames of `ideal` ticks: a multiple of its prescaler,
// so the Recorder runs it as written; among those within the leeway, the one
// whose Ondio period strays least from it, then the nearest.
uint32_t ChooseFrameTime(double ideal)
{
    const uint32_t prescale = Prescaler(static_cast<uint32_t>(std::lround(ideal)));
    const int64_t nearest = std::llround(ideal / prescale);
    const int64_t reach = static_cast<int64_t>(ideal * kRateLeeway / prescale);
    uint32_t best = 0;
    double bestStray = 0;
    for (int64_t k = nearest - reach; k <= nearest + reach; ++k) {
        const auto candidate = static_cast<uint32_t>(k * prescale);
        if (k <= 0 || candidate > kMaxFrameTime || Prescaler(candidate) != prescale ||
            (k != nearest && std::abs(double(candidate) - ideal) > ideal * kRateLeeway))
            continue;
        const double stray = std::abs(OndioFrameSeconds(candidate) - RecorderFrameSeconds(candidate));
        const bool nearer = std::abs(double(candidate) - ideal) < std::abs(double(best) - ideal);
        if (best == 0 || stray < bestStray - 1e-12 || (stray <= bestStray + 1e-12 && nearer)) {
            best = candidate;
            bestStray = stray;
        }
    }
    return best ? best : TimerRuns(std::min<uint32_t>(static_cast<uint32_t>(std::lround(ideal)), kMaxFrameTime));
}

}  // namespace

uint32_t RecorderFrameTicks(uint32_t frameTime) { return TimerRuns(frameTime); }

double RecorderFrameSeconds(uint32_t frameTime) { return TimerRuns(frameTime) / kTimerHz; }

double OndioFrameSeconds(uint32_t frameTime) { return TimerRuns(OndioCount(frameTime)) / kOndioClockHz; }

FrameRatePlan PlanFrameRate(double fps)
{
    FrameRatePlan plan;
    const double slowestRate = kTimerHz / kMaxFrameTime;
    const double repeats = std::ceil(slowestRate / fps);
    if (repeats > kMostRepeats) {
        // One picture for longer than any clip lasts: the first one is all
        // that shows, whatever the exact multiple.
        plan.repeats = kMostRepeats;
        plan.frameTime = TimerRuns(kMaxFrameTime);
    } else {
        plan.repeats = fps >= slowestRate ? 1 : static_cast<int64_t>(repeats);
        while (std::lround(kTimerHz / (fps * double(plan.repeats))) > kMaxFrameTime)
            ++plan.repeats;
        plan.frameTime = ChooseFrameTime(kTimerHz / (fps * double(plan.repeats)));
    }
    plan.fileRate = kTimerHz / plan.frameTime;
    plan.sampleRate = plan.fileRate / double(plan.repeats);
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
    // The rate asked for, not the file's: the frame time's leeway is far
    // within the margin kMaxFrameRate keeps.
    const double pictureBytes =
        pictures ? framesPerSecond * double(PlanFrameRate(framesPerSecond).repeats) * kBlockSize : 0;
    return pictureBytes + AudioBlockBytesPerSecond(kbps) <= budget;
}

}  // namespace rvf
