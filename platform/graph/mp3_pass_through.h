// Whether the MP3 sound of a source can go to the writer as it is: judged
// from its first frames, held back before the sound is linked anywhere.
// Anything the first frames leave unclear is decoded and encoded again
// instead.
#pragma once

#include "rvf/mp3_stream.h"

#include <gst/gst.h>

#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <vector>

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

// The first frames of one MP3 stream, held back while a judge looks at
// them, then sent on behind the route its verdict chose: before the frame
// that decided, or before the stream's end when that came first. Lives in
// a probe of kProbeTypes on the pad InsideOf gives, on the stream's
// streaming thread.
class Mp3Hold {
public:
    // Makes the judge at the stream's first data, when the output's
    // settings are known.
    using MakeJudge = std::function<Mp3PassThroughJudge()>;
    // Links the stream's pad as the verdict says; what was held follows at
    // once.
    using Route = std::function<void(GstPad* pad, bool passThrough)>;

    // Not a blocking probe: the framework shows those no flushing events.
    static constexpr GstPadProbeType kProbeTypes =
        static_cast<GstPadProbeType>(GST_PAD_PROBE_TYPE_BUFFER | GST_PAD_PROBE_TYPE_BUFFER_LIST |
                                     GST_PAD_PROBE_TYPE_EVENT_DOWNSTREAM | GST_PAD_PROBE_TYPE_EVENT_FLUSH);

    // Where the probe for the stream leaving by `pad` goes (a reference to
    // drop): inside it, where it is a ghost pad as the framework's decoder
    // gives them. A pad that has stored the stream's end pushes nothing
    // after it; inside, the end is seen while the held frames can still go
    // ahead of it.
    static GstPad* InsideOf(GstPad* pad);

    Mp3Hold(MakeJudge makeJudge, Route route);
    ~Mp3Hold();
    Mp3Hold(const Mp3Hold&) = delete;
    Mp3Hold& operator=(const Mp3Hold&) = delete;

    GstPadProbeReturn Probe(GstPad* inside, GstPadProbeInfo* info);

private:
    void Forget();

    MakeJudge m_makeJudge;
    Route m_route;
    std::optional<Mp3PassThroughJudge> m_judge;
    std::vector<GstBuffer*> m_held;  // frames looked at, in order
    bool m_decided = false;
};

}  // namespace platform
