// The sound side of the writer: spools the MP3 frames as they come and, at
// the end, cuts them into one continuous stream that starts with the picture.
// Add runs on the sound thread only; nothing in it is shared with pictures.
#pragma once

#include "rvf/file_io.h"
#include "rvf/mp3.h"
#include "rvf/mp3_stream.h"

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace rvf {

class AudioTrack {
public:
    bool Open(const std::string& folder);
    int OpenError() const { return m_spool.LastError(); }

    bool Add(const uint8_t* data, size_t size, int64_t ptsNs, int* error);
    bool HasData() const { return m_spooledBytes > 0; }

    enum class Outcome { Ok, NoFrames, DiskError };
    // Builds the stream from what was spooled. With `originNs`, the stream
    // starts at that instant of the source: silence fills a late start,
    // frames before it are dropped. Frames of another format and anything
    // that is not a frame are left out.
    Outcome Resolve(std::optional<int64_t> originNs, int* error);
    // Appends silent frames until the sound lasts at least `durationNs`.
    bool PadTo(int64_t durationNs, int* error);

    const Mp3FrameHeader& Format() const { return m_format; }
    int64_t Frames() const { return m_frames; }
    uint64_t Bytes() const { return m_bytes; }
    int PeakKbps() const { return m_peakKbps; }
    double FrameNs() const;
    int64_t DurationNs() const;
    // The stream, frames back to back in their normal bit order.
    BufferedFile& Stream() { return m_stream; }

private:
    struct Resolution;
    // The steps of Resolve: each spooled record in turn goes to the walker,
    // each whole frame it finds to the stream, in its place in time.
    bool ReadRecord(Resolution& resolution, bool* more, int* error);
    bool TakeFrames(Resolution& resolution, int* error);
    bool Place(Resolution& resolution, const Mp3StreamWalker::Frame& frame, int* error);
    bool Emit(const uint8_t* frame, size_t size, const Mp3FrameHeader& header, int* error);
    bool AppendSilence(int64_t count, int* error);

    std::string m_folder;
    BufferedFile m_spool;
    uint64_t m_spooledBytes = 0;
    BufferedFile m_stream;
    Mp3FrameHeader m_format;
    std::vector<uint8_t> m_silentFrame;
    int64_t m_frames = 0;
    uint64_t m_bytes = 0;
    int m_peakKbps = 0;
};

}  // namespace rvf
