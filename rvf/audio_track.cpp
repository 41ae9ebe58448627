/*
 * Collects timestamped MP3 data in a spool file, then turns it into a continuous stream of whole
 * frames that starts at a given origin. Open and Add come first; Resolve then reads the spool back
 * record by record, feeds a frame walker and writes the kept frames through Emit. PadTo lengthens
 * the result with silence and needs the format that Resolve found. Timestamps only decide where
 * the stream begins: after the first kept frame, the others follow back to back.
 */
#include "rvf/audio_track.h"

#include <cerrno>
#include <cmath>
#include <cstring>
#include <deque>

namespace rvf {

namespace {
// A spool record: the timestamp and size of one AddMp3 call, in the
// machine's own byte order (the spool never leaves the process), then its
// bytes.
constexpr size_t kRecordHead = 12;

}  // namespace

bool AudioTrack::Open(const std::string& folder)
{
    m_folder = folder;
    return m_spool.CreateScratch(folder);
}

bool AudioTrack::Add(const uint8_t* data, size_t size, int64_t ptsNs, int* error)
{
    *error = 0;
    if (size == 0)
        return true;
    // The record head has four bytes for the size, so a larger call could not be read back.
    if (size > UINT32_MAX) {
        *error = EFBIG;
        return false;
    }
    uint8_t head[kRecordHead];
    std::memcpy(head, &ptsNs, 8);
    const uint32_t size32 = static_cast<uint32_t>(size);
    std::memcpy(head + 8, &size32, 4);
    if (!m_spool.Write(head, sizeof head) || !m_spool.Write(data, size)) {
        *error = m_spool.LastError();
        return false;
    }
    m_spooledBytes += size;
    return true;
}

double AudioTrack::FrameNs() const
{
    // For example, 1152 samples at 48000 Hz last 24,000,000 ns. Before a format is known the
    // result is 0, which must not be divided by.
    return m_format.sampleRate ? 1e9 * m_format.SamplesPerFrame() / m_format.sampleRate : 0;
}

// Multiplying the frame count rounds once, so the error does not grow with each frame.
int64_t AudioTrack::DurationNs() const { return static_cast<int64_t>(std::llround(double(m_frames) * FrameNs())); }

bool AudioTrack::Emit(const uint8_t* frame, size_t size, const Mp3FrameHeader& header, int* error)
{
    if (!m_stream.Write(frame, size)) {
        *error = m_stream.LastError();
        return false;
    }
    ++m_frames;
    m_bytes += size;
    m_peakKbps = std::max(m_peakKbps, header.bitrateKbps);
    return true;
}

bool AudioTrack::AppendSilence(int64_t count, int* error)
{
    // The header is used unchecked, so a positive count needs the silent frame that TakeFrames
    // makes from the first real frame.
    const auto header = ParseMp3Header(m_silentFrame.data(), m_silentFrame.size());
    for (int64_t i = 0; i < count; ++i)
        if (!Emit(m_silentFrame.data(), m_silentFrame.size(), *header, error))
            return false;
    return true;
}

// What Resolve knows as it goes through the spool.
struct AudioTrack::Resolution {
    struct Mark {
        uint64_t at;  // offset in the whole spooled byte stream
        int64_t ptsNs;
    };
    Mp3StreamWalker walker{Mp3StreamWalker::AfterJunk::Resynchronise};
    std::vector<uint8_t> record;
    uint64_t fed = 0;  // bytes given to the walker
    // In stream order; TakeFrames removes each mark once a frame starts at or after it.
    std::deque<Mark> marks;
    std::optional<int64_t> originNs;
    bool haveFormat = false;
    // True once the start is settled, or from the outset when no origin is given.
    bool aligned = false;
    double clockNs = 0;  // source time of the next frame
    bool clockSet = false;
};

AudioTrack::Outcome AudioTrack::Resolve(std::optional<int64_t> originNs, int* error)
{
    *error = 0;
    if (!m_stream.CreateScratch(m_folder) || !m_spool.Rewind()) {
        *error = m_stream.IsOpen() ? m_spool.LastError() : m_stream.LastError();
        return Outcome::DiskError;
    }
    Resolution resolution;
    resolution.originNs = originNs;
    resolution.aligned = !originNs.has_value();
    for (bool more = true; more;) {
        if (!ReadRecord(resolution, &more, error))
            return Outcome::DiskError;
        // After the last record the walker is told that nothing follows, and TakeFrames runs once
        // more for the frames it still held back.
        if (!more)
            resolution.walker.End();
        if (!TakeFrames(resolution, error))
            return Outcome::DiskError;
    }
    m_spool.Close();
    return resolution.haveFormat && m_frames > 0 ? Outcome::Ok : Outcome::NoFrames;
}

bool AudioTrack::ReadRecord(Resolution& resolution, bool* more, int* error)
{
    uint8_t head[kRecordHead];
    size_t got = 0;
    if (!m_spool.Read(head, sizeof head, &got)) {
        *error = m_spool.LastError();
        return false;
    }
    *more = got == sizeof head;
    if (!*more)
        return true;
    uint32_t size;
    std::memcpy(&size, head + 8, 4);
    int64_t ptsNs;
    std::memcpy(&ptsNs, head, 8);
    // The mark takes the offset before this record is fed, which is where its first byte lies in
    // the joined stream.
    resolution.marks.push_back({resolution.fed, ptsNs});
    resolution.record.resize(size);
    if (!m_spool.Read(resolution.record.data(), size, &got) || got != size) {
        *error = m_spool.LastError() ? m_spool.LastError() : EIO;
        return false;
    }
    resolution.walker.Feed(resolution.record.data(), size);
    resolution.fed += size;
    return true;
}

bool AudioTrack::TakeFrames(Resolution& resolution, int* error)
{
    Mp3StreamWalker::Frame frame;
    while (resolution.walker.Next(&frame) == Mp3StreamWalker::Step::Frame) {
        // A frame plays at the time of the record it starts in, or follows
        // the one before.
        while (!resolution.marks.empty() && resolution.marks.front().at <= frame.offset) {
            resolution.clockNs = double(resolution.marks.front().ptsNs);
            resolution.clockSet = true;
            resolution.marks.pop_front();
        }
        if (!resolution.haveFormat) {
            // An info frame is skipped without moving the clock, so the first real frame keeps its
            // time.
            if (IsInfoFrame(frame.header, frame.data, frame.size))
                continue;
            resolution.haveFormat = true;
            m_format = frame.header;
            m_silentFrame = MakeSilentFrame(m_format);
            resolution.walker.KeepTo(m_format);
        }
        if (!Place(resolution, frame, error))
            return false;
    }
    return true;
}

bool AudioTrack::Place(Resolution& resolution, const Mp3StreamWalker::Frame& frame, int* error)
{
    const double frameNs = FrameNs();
    const double frameTime = resolution.clockNs;
    resolution.clockNs += frameNs;
    if (!resolution.aligned) {
        const double relative = frameTime - double(*resolution.originNs);
        // A frame is dropped when its middle lies at or before the origin. With 24 ms frames, one
        // starting 20 ms early goes and one starting 10 ms early stays.
        if (resolution.clockSet && relative + frameNs / 2 <= 0)
            return true;  // lies before the first picture
        resolution.aligned = true;
        // A late start is filled to the nearest whole frame: 72 ms late gives three silent frames
        // of 24 ms, 4 ms late gives none.
        if (relative > 0 && !AppendSilence(std::llround(relative / frameNs), error))
            return false;
    }
    return Emit(frame.data, frame.size, frame.header, error);
}

bool AudioTrack::PadTo(int64_t durationNs, int* error)
{
    *error = 0;
    const double frameNs = FrameNs();
    // Rounds up to cover the duration: 100 ms takes five frames of 24 ms. The small subtraction
    // keeps a rounding error from adding a frame to an exact multiple. A track already long enough
    // is not cut.
    const int64_t needed = static_cast<int64_t>(std::ceil(double(durationNs) / frameNs - 1e-9));
    return needed <= m_frames || AppendSilence(needed - m_frames, error);
}

}  // namespace rvf
