// Whether the MP3 sound of a source can go to the writer as it is: judged
// from its first frames, before the sound is linked anywhere. Anything the
// first frames leave unclear is decoded and encoded again instead.
#pragma once

#include "rvf/mp3_stream.h"

#include <cstddef>
#include <cstdint>
#include <optional>

namespace platform {

class Mp3PassThroughJudge {
public:
    enum class Verdict { Undecided, PassThrough, Reencode };

    // `framesPerSecond` is the output's requested rate; `pictures` whether
    // the file also holds pictures.
    Mp3PassThroughJudge(double framesPerSecond, bool pictures);

    // The next bytes of the stream, in any cut. Decides once it has seen a
    // second of frames of one format and one bit rate, or at the first doubt.
    Verdict Look(const uint8_t* data, size_t size);
    // The stream ended: what was seen so far decides.
    Verdict End();
    Verdict Current() const { return m_verdict; }

private:
    // Judges every whole frame the walker has, until a verdict.
    Verdict Walk();
    Verdict Judge(const uint8_t* frame, size_t size, const rvf::Mp3FrameHeader& header);

    double m_framesPerSecond;
    bool m_pictures;
    Verdict m_verdict = Verdict::Undecided;
    // Bytes between frames, a free-format or a reserved header: not a
    // stream to copy with confidence.
    rvf::Mp3StreamWalker m_walker{rvf::Mp3StreamWalker::AfterJunk::Stop};
    std::optional<rvf::Mp3FrameHeader> m_format;
    int m_framesSeen = 0;
};

}  // namespace platform
