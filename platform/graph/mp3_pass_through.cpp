#include "platform/graph/mp3_pass_through.h"

#include "rvf/frame_rate.h"


namespace platform {

Mp3PassThroughJudge::Mp3PassThroughJudge(double framesPerSecond, bool pictures)
    : m_framesPerSecond(framesPerSecond), m_pictures(pictures)
{
}

Mp3PassThroughJudge::Verdict Mp3PassThroughJudge::Look(const uint8_t* data, size_t size)
{
    if (m_verdict != Verdict::Undecided)
        return m_verdict;
    m_walker.Feed(data, size);
    return Walk();
}

Mp3PassThroughJudge::Verdict Mp3PassThroughJudge::End()
{
    if (m_verdict != Verdict::Undecided)
        return m_verdict;
    m_walker.End();
    return Walk();
}

Mp3PassThroughJudge::Verdict Mp3PassThroughJudge::Walk()
{
    rvf::Mp3StreamWalker::Frame frame;
    while (m_verdict == Verdict::Undecided) {
        switch (m_walker.Next(&frame)) {
        case rvf::Mp3StreamWalker::Step::Frame:
            m_verdict = Judge(frame.data, frame.size, frame.header);
            break;
        case rvf::Mp3StreamWalker::Step::NeedMore:
            return m_verdict;
        case rvf::Mp3StreamWalker::Step::Broken:
            m_verdict = Verdict::Reencode;
            break;
        case rvf::Mp3StreamWalker::Step::Done:
            // The stream ended whole before a second of it was seen.
            m_verdict = m_framesSeen > 0 ? Verdict::PassThrough : Verdict::Reencode;
            break;
        }
    }
    return m_verdict;
}

Mp3PassThroughJudge::Verdict Mp3PassThroughJudge::Judge(const uint8_t* frame, size_t size,
                                                        const rvf::Mp3FrameHeader& header)
{
    if (!m_format && m_framesSeen == 0) {
        // A constant-rate stream's "Info" frame may have a bit rate of its
        // own; it is left out of the file anyway. "Xing" and "VBRI" say the
        // rate varies.
        switch (rvf::KindOfInfoFrame(header, frame, size)) {
        case rvf::InfoFrameKind::ConstantRate:
            m_format = header;
            m_format->bitrateKbps = 0;
            return Verdict::Undecided;
        case rvf::InfoFrameKind::VariableRate:
            return Verdict::Reencode;
        case rvf::InfoFrameKind::None:
            break;
        }
    }
    if (header.dualChannel)
        return Verdict::Reencode;
    if (m_format && (!header.SameStreamAs(*m_format) ||
                     (m_format->bitrateKbps != 0 && header.bitrateKbps != m_format->bitrateKbps)))
        return Verdict::Reencode;
    if (!m_format || m_format->bitrateKbps == 0) {
        if (!rvf::SoundFitsTheDisk(m_framesPerSecond, m_pictures, header.bitrateKbps))
            return Verdict::Reencode;
        m_format = header;
    }
    ++m_framesSeen;
    const int framesInASecond = (header.sampleRate + header.SamplesPerFrame() - 1) / header.SamplesPerFrame();
    if (m_framesSeen < framesInASecond)
        return Verdict::Undecided;
    // A variable-rate encoder gives silence the lowest rate there is: a
    // quiet start says nothing of the frames once the sound begins.
    const int lowestKbps = header.version == rvf::MpegVersion::V1 ? 32 : 8;
    return header.bitrateKbps == lowestKbps ? Verdict::Reencode : Verdict::PassThrough;
}

}  // namespace platform
