// Reads a Rockbox video file the way the device's player does: walks the
// audio chain and the video blocks by the player's rules and lists every rule
// the file breaks, with the block where it breaks. Gives the frames the player
// would show, as grey pictures, and the MP3 stream in its normal bit order.
#pragma once

#include "rvf/format.h"
#include "rvf/mp3.h"
#include "rvf/writer.h"

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace rvf {

struct Problem {
    int64_t block = -1;  // where the rule breaks; -1 for the file as a whole
    std::string text;
};

// What the walk found, for a summary.
struct WalkSummary {
    uint64_t fileBytes = 0;
    int64_t blocks = 0;         // whole blocks, the header block included
    int64_t videoBlocks = 0;    // blocks that are not audio blocks, after the header
    int64_t framesShown = 0;    // video blocks the player shows
    int64_t audioBlocks = 0;    // on the audio chain
    int64_t mp3Frames = 0;
    uint64_t mp3Bytes = 0;      // up to the end of the last whole frame
    std::optional<Mp3FrameHeader> mp3Format;
    int mp3PeakKbps = 0;
    double videoSeconds = 0;    // frames shown, timed by the frame timer
    double audioSeconds = 0;    // MP3 frames found, timed by their sample rate
};

class Reader {
public:
    Reader();
    ~Reader();
    Reader(const Reader&) = delete;
    Reader& operator=(const Reader&) = delete;

    // Fails only for a file that cannot be read or is no video file of this
    // kind at all; every broken rule of a real one is a Problem.
    Status Open(const std::string& path);
    // The same over bytes in memory, which must outlive the reader.
    Status OpenMemory(const uint8_t* data, size_t size);

    const Header& GetHeader() const { return m_header; }
    const std::vector<Problem>& Problems() const { return m_problems; }
    bool Playable() const { return m_problems.empty(); }
    // What the player ignores but disagrees with the rest of the file: a
    // file with only these plays.
    const std::vector<Problem>& Warnings() const { return m_warnings; }
    const WalkSummary& Summary() const { return m_summary; }

    int FrameWidth() const;
    int FrameHeight() const;
    // Frames in the order the player shows them.
    int64_t FrameCount() const { return static_cast<int64_t>(m_shown.size()); }
    int64_t FrameBlock(int64_t index) const { return m_shown[static_cast<size_t>(index)]; }
    // Frame `index` as FrameWidth() x FrameHeight() grey pixels, row-major: 0 dark, 255 light.
    Status ReadFrame(int64_t index, std::vector<uint8_t>& grey) const;
    // The raw bytes of frame `index` in the LCD's order.
    Status ReadFrameBits(int64_t index, std::vector<uint8_t>& bits) const;

    // The MP3 stream in normal bit order, up to the end of its last whole
    // frame, handed out in pieces; `sink` returns false to stop.
    Status ReadMp3(const std::function<bool(const uint8_t*, size_t)>& sink) const;
    Status ReadMp3(std::vector<uint8_t>& stream) const;

    class Source;

private:
    Status Walk();
    void Report(int64_t block, std::string text);
    void Warn(int64_t block, std::string text);
    void CheckHeader();
    void WalkAudioChain();
    void CheckMp3Stream();
    void WalkVideo();
    void CheckAssociations();
    void CheckTotals();
    void CheckDiskRate();
    bool ReadBlock(int64_t block, std::vector<uint8_t>& bytes) const;

    struct BlockInfo {
        bool audio = false;
        bool onChain = false;
        AudioBlockHeader audioHeader;
    };
    struct ChainBlock {
        int64_t block = 0;
        int64_t firstFrame = -1;  // MP3 frame its first byte belongs to
        int expectedStart = -1;   // what frame_start should be, -1 unknown
        int expectedEnd = -1;
    };

    std::unique_ptr<Source> m_source;
    Header m_header;
    std::vector<Problem> m_problems;
    std::vector<Problem> m_warnings;
    WalkSummary m_summary;
    uint32_t m_blockSize = 0;
    bool m_walkable = false;
    std::vector<BlockInfo> m_blocks;
    std::vector<ChainBlock> m_chain;
    std::vector<int64_t> m_shown;
    std::vector<int64_t> m_frameOfBlock;  // index among shown frames, -1 if not shown
};

}  // namespace rvf
