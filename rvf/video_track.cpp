#include "rvf/video_track.h"

#include "rvf/byte_order.h"

#include <algorithm>
#include <cmath>

namespace rvf {

namespace {
// Timestamps this close count as the same instant: rounding of the source's
// clock must not pick the previous picture for a frame.
constexpr int64_t kSameInstantNs = 1000;
// How long a single picture stands when nothing follows it.
constexpr int64_t kLongestLoneShowNs = 10'000'000'000;
}  // namespace

bool VideoTrack::Open(const std::string& folder, const FrameRatePlan& plan)
{
    m_plan = plan;
    m_blending = plan.fileRate >= kBlendingRate;
    m_ditherer = Ditherer(m_blending);
    return m_spool.CreateScratch(folder);
}

int64_t VideoTrack::ShowTimeNs(int64_t index) const
{
    return static_cast<int64_t>(std::llround(double(index) * (1e9 / m_plan.fileRate)));
}

const LcdPicture& VideoTrack::PictureOfNextFrame()
{
    const int64_t sample = m_nextFrame / m_plan.repeats;
    if (sample != m_sample) {
        // A sample not yet begun shows the picture held now: it was taken
        // no earlier than the picture arrived.
        m_sample = sample;
        m_sampleKept = false;
    }
    return m_sampleKept ? m_kept : m_held;
}

bool VideoTrack::EmitNext(int* error)
{
    const LcdPicture& picture = PictureOfNextFrame();
    // Below the blending rate the repeats of a sample are the very frame
    // its first showing got: a repeat that differed would flicker.
    if (m_blending || m_sample != m_ditheredSample) {
        m_ditherer.Dither(picture, m_frame);
        m_ditheredSample = m_sample;
        // The player takes any block that starts with the audio magic for
        // an audio block; one pixel less is the cheaper loss.
        if (IsAudioBlock(m_frame.data()))
            m_frame[3] ^= 0x01;
    }
    ++m_nextFrame;
    if (!m_spool.Write(m_frame.data(), m_frame.size())) {
        *error = m_spool.LastError();
        return false;
    }
    return true;
}

bool VideoTrack::EmitUntil(int64_t relativeNs, int* error)
{
    // Frames are written only as far as the source has reached: a slow rate
    // shows each sample for many frames, and writing them all at once would
    // run a short clip out to a whole sample's length, hours at the slowest.
    while (ShowTimeNs(m_nextFrame) + kSameInstantNs < relativeNs)
        if (!EmitNext(error))
            return false;
    return true;
}

void VideoTrack::KeepSampleBeforeReplacing()
{
    // Frames still to come of a sample already begun show the picture it
    // began with, whatever replaces the held one.
    if (m_sample == m_nextFrame / m_plan.repeats && !m_sampleKept) {
        m_kept = m_held;
        m_sampleKept = true;
    }
}

bool VideoTrack::Add(const GreyImage& image, int64_t ptsNs, int* error)
{
    *error = 0;
    if (!m_reducer.Reduce(image, m_incoming))
        return false;
    if (!m_havePicture) {
        m_havePicture = true;
        m_originNs = ptsNs;
        m_heldNs = 0;
        std::swap(m_held, m_incoming);
        return true;
    }
    const int64_t relative = ptsNs - m_originNs;
    if (relative > m_heldNs) {
        if (!EmitUntil(relative, error))
            return false;
        m_lastIntervalNs = relative - m_heldNs;
        m_heldNs = relative;
    }
    // A picture that does not come later than the one held replaces it.
    KeepSampleBeforeReplacing();
    std::swap(m_held, m_incoming);
    return true;
}

int64_t VideoTrack::SourceDurationNs() const
{
    if (!m_havePicture)
        return 0;
    const int64_t lastShow = m_lastIntervalNs > 0
        ? m_lastIntervalNs
        : std::min<int64_t>(kLongestLoneShowNs, static_cast<int64_t>(std::llround(1e9 / m_plan.sampleRate)));
    return m_heldNs + lastShow;
}

bool VideoTrack::CompleteTo(int64_t frames, int* error)
{
    *error = 0;
    while (m_nextFrame < frames)
        if (!EmitNext(error))
            return false;
    return true;
}

}  // namespace rvf
