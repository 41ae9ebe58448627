// Walks a stream of MPEG audio layer III frames one frame at a time, as its
// bytes arrive in any cut. What is not a frame either ends the walk (a
// stream that must be whole: a file's own, or one to be copied) or is
// passed over until the next frame (sound as a source sends it, with tags,
// stray bytes and frames of another format among its own).
#pragma once

#include "rvf/mp3.h"

#include <cstddef>
#include <cstdint>
#include <optional>
#include <vector>

namespace rvf {

class Mp3StreamWalker {
public:
    enum class AfterJunk { Stop, Resynchronise };

    struct Frame {
        const uint8_t* data = nullptr;  // valid until the next Feed
        size_t size = 0;
        Mp3FrameHeader header;
        uint64_t offset = 0;  // in the whole stream fed so far
    };
    enum class Step {
        Frame,     // one more whole frame
        NeedMore,  // feed more bytes, or End
        Broken,    // Stop only: bytes that are no frame, or a frame cut short at the end
        Done,      // ended, and nothing more to take
    };

    explicit Mp3StreamWalker(AfterJunk afterJunk) : m_afterJunk(afterJunk) {}

    void Feed(const uint8_t* data, size_t size);
    // No more bytes come.
    void End() { m_ended = true; }
    // From now on a frame of another stream counts as junk.
    void KeepTo(const Mp3FrameHeader& format) { m_kept = format; }

    Step Next(Frame* frame);
    // Stream offset just past the last frame taken: where a stopped walk broke.
    uint64_t FrameEnd() const { return m_frameEnd; }

private:
    Step NextInStep(Frame* frame);
    Step NextResynchronising(Frame* frame);
    // True for a header that the stream may hold here.
    bool Belongs(const std::optional<Mp3FrameHeader>& header) const;
    Step Take(size_t at, const Mp3FrameHeader& header, Frame* frame);

    AfterJunk m_afterJunk;
    std::vector<uint8_t> m_bytes;  // stream bytes from m_bytesOffset on
    uint64_t m_bytesOffset = 0;
    size_t m_start = 0;        // where the next frame is looked for in m_bytes
    uint64_t m_frameEnd = 0;
    bool m_ended = false;
    bool m_broken = false;
    bool m_inStep = false;     // the last frame taken ends at m_start
    std::optional<Mp3FrameHeader> m_kept;
};

}  // namespace rvf
