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
    return m_format.sampleRate ? 1e9 * m_format.SamplesPerFrame() / m_format.sampleRate : 0;
}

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
    const auto header = ParseMp3Header(m_silentFrame.data(), m_silentFrame.size());
    for (int64_t i = 0; i < count; ++i)
        if (!Emit(m_silentFrame.data(), m_silentFrame.size(), *header, error))
            return false;
    return true;
}

AudioTrack::Outcome AudioTrack::Resolve(std::optional<int64_t> originNs, int* error)
{
    *error = 0;
    if (!m_stream.CreateScratch(m_folder) || !m_spool.Rewind()) {
        *error = m_stream.IsOpen() ? m_spool.LastError() : m_stream.LastError();
        return Outcome::DiskError;
    }
    std::vector<uint8_t> carry;  // bytes not yet cut into frames
    size_t carryStart = 0;
    struct Mark {
        uint64_t at;  // offset in the whole spooled byte stream
        int64_t ptsNs;
    };
    std::deque<Mark> marks;
    uint64_t carryOffset = 0;  // stream offset of carry[carryStart]
    bool haveFormat = false;
    bool aligned = !originNs.has_value();
    double clockNs = 0;        // source time of the next frame
    bool clockSet = false;
    bool inStep = false;       // the next frame is expected right at carryStart

    auto takeFrames = [&](bool atEnd) -> bool {
        for (;;) {
            size_t p = carryStart;
            std::optional<Mp3FrameHeader> header;
            bool needMore = false;
            for (; p + 4 <= carry.size(); ++p) {
                header = ParseMp3Header(carry.data() + p, carry.size() - p);
                if (header && (!haveFormat || header->SameStreamAs(m_format))) {
                    if (inStep && p == carryStart)
                        break;
                    // Out of step, a header counts only when the next frame
                    // follows it: stray bytes can look like a header.
                    const size_t next = p + static_cast<size_t>(header->FrameBytes());
                    if (next + 4 > carry.size()) {
                        if (atEnd && next <= carry.size())
                            break;
                        needMore = !atEnd;
                        if (needMore)
                            break;
                    } else if (const auto following = ParseMp3Header(carry.data() + next, carry.size() - next);
                               following && following->SameStreamAs(*header)) {
                        break;
                    }
                }
                if (p == carryStart)
                    inStep = false;
                header.reset();
            }
            if (needMore) {
                carryOffset += p - carryStart;
                carryStart = p;
                return true;
            }
            if (!header) {
                // Keep the tail that may begin a header.
                const size_t keep = std::min<size_t>(3, carry.size() - carryStart);
                carryOffset += carry.size() - keep - carryStart;
                carryStart = carry.size() - keep;
                if (atEnd)
                    carryStart = carry.size();
                return true;
            }
            const size_t length = static_cast<size_t>(header->FrameBytes());
            if (p + length > carry.size()) {
                carryOffset += p - carryStart;
                carryStart = p;
                return true;
            }
            const uint64_t frameAt = carryOffset + (p - carryStart);
            while (!marks.empty() && marks.front().at <= frameAt) {
                clockNs = double(marks.front().ptsNs);
                clockSet = true;
                marks.pop_front();
            }
            const uint8_t* frame = carry.data() + p;
            carryOffset = frameAt + length;
            carryStart = p + length;
            inStep = true;
            if (!haveFormat) {
                if (IsInfoFrame(*header, frame, length))
                    continue;
                haveFormat = true;
                m_format = *header;
                m_silentFrame = MakeSilentFrame(m_format);
            }
            const double frameNs = FrameNs();
            const double frameTime = clockNs;
            clockNs += frameNs;
            if (!aligned) {
                const double relative = frameTime - double(*originNs);
                if (clockSet && relative + frameNs / 2 <= 0)
                    continue;  // lies before the first picture
                aligned = true;
                if (relative > 0 && !AppendSilence(std::llround(relative / frameNs), error))
                    return false;
            }
            if (!Emit(frame, length, *header, error))
                return false;
        }
    };

    std::vector<uint8_t> record;
    for (;;) {
        uint8_t head[kRecordHead];
        size_t got = 0;
        if (!m_spool.Read(head, sizeof head, &got)) {
            *error = m_spool.LastError();
            return Outcome::DiskError;
        }
        if (got < sizeof head)
            break;
        uint32_t size;
        std::memcpy(&size, head + 8, 4);
        const uint64_t at = carryOffset + (carry.size() - carryStart);
        int64_t ptsNs;
        std::memcpy(&ptsNs, head, 8);
        marks.push_back({at, ptsNs});
        if (carryStart > 0) {
            carry.erase(carry.begin(), carry.begin() + static_cast<ptrdiff_t>(carryStart));
            carryStart = 0;
        }
        const size_t old = carry.size();
        carry.resize(old + size);
        if (!m_spool.Read(carry.data() + old, size, &got) || got != size) {
            *error = m_spool.LastError() ? m_spool.LastError() : EIO;
            return Outcome::DiskError;
        }
        if (!takeFrames(false))
            return Outcome::DiskError;
    }
    if (!takeFrames(true))
        return Outcome::DiskError;
    m_spool.Close();
    return haveFormat && m_frames > 0 ? Outcome::Ok : Outcome::NoFrames;
}

bool AudioTrack::PadTo(int64_t durationNs, int* error)
{
    *error = 0;
    const double frameNs = FrameNs();
    const int64_t needed = static_cast<int64_t>(std::ceil(double(durationNs) / frameNs - 1e-9));
    return needed <= m_frames || AppendSilence(needed - m_frames, error);
}

}  // namespace rvf
