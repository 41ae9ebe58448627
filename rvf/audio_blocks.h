// Cuts a continuous MP3 stream into the MP3 parts of audio blocks, and tells
// for each where frames start and end in it and when its first byte plays.
#pragma once

#include "rvf/file_io.h"
#include "rvf/format.h"
#include "rvf/mp3_stream.h"

#include <array>
#include <cstdint>
#include <vector>

namespace rvf {

inline constexpr uint32_t kAudioPayloadPerBlock = kBlockSize - kAudioHeaderSize;

struct AudioBlockPart {
    std::array<uint8_t, kAudioPayloadPerBlock> data{};  // normal bit order, zero-padded
    uint16_t frameStart = 0;
    uint16_t frameEnd = 0;
    int64_t firstFrame = 0;  // index of the frame the first byte belongs to
};

class AudioBlockCutter {
public:
    // `stream` holds `totalBytes` of whole frames back to back.
    AudioBlockCutter(BufferedFile& stream, uint64_t totalBytes);
    bool Start();
    // False at the end or on a read error (then `Failed()`).
    bool Next(AudioBlockPart& part);
    bool Failed() const { return m_failed; }
    int Error() const { return m_stream.LastError(); }
    uint64_t BlockCount() const { return (m_total + kAudioPayloadPerBlock - 1) / kAudioPayloadPerBlock; }

private:
    // Reads until the window holds `bytes` (or the rest of the stream).
    bool Fill(size_t bytes);
    // Passes the frames that start before `blockEnd`, noting them in `part`.
    bool PassFrames(uint64_t blockEnd, AudioBlockPart& part);

    BufferedFile& m_stream;
    uint64_t m_total;
    uint64_t m_blockAt = 0;       // stream offset of the next block
    std::vector<uint8_t> m_window;  // stream bytes from m_blockAt on
    uint64_t m_readAt = 0;        // stream bytes read so far
    // The stream was built from whole frames only: anything else is a fault.
    Mp3StreamWalker m_walker{Mp3StreamWalker::AfterJunk::Stop};
    uint64_t m_nextFrameAt = 0;   // next frame header not yet passed
    int64_t m_nextFrameIndex = 0;
    bool m_failed = false;
};

}  // namespace rvf
