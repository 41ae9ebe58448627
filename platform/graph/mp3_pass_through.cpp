#include "platform/graph/mp3_pass_through.h"

#include "rvf/frame_rate.h"

#include <utility>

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

namespace {

// The pad a stream leaves by, seen from the probe on `inside` (a reference
// to drop).
GstPad* OutletOf(GstPad* inside)
{
    if (GST_IS_PROXY_PAD(inside) && !GST_IS_GHOST_PAD(inside))
        if (GstProxyPad* ghost = gst_proxy_pad_get_internal(GST_PROXY_PAD(inside)))
            return GST_PAD(ghost);
    return GST_PAD(gst_object_ref(inside));
}

}  // namespace

GstPad* Mp3Hold::InsideOf(GstPad* pad)
{
    if (GST_IS_GHOST_PAD(pad))
        if (GstProxyPad* inside = gst_proxy_pad_get_internal(GST_PROXY_PAD(pad)))
            return GST_PAD(inside);
    return GST_PAD(gst_object_ref(pad));
}

Mp3Hold::Mp3Hold(MakeJudge makeJudge, Route route) : m_makeJudge(std::move(makeJudge)), m_route(std::move(route)) {}

Mp3Hold::~Mp3Hold() { Forget(); }

void Mp3Hold::Forget()
{
    for (GstBuffer* buffer : m_held)
        gst_buffer_unref(buffer);
    m_held.clear();
}

GstPadProbeReturn Mp3Hold::Probe(GstPad* inside, GstPadProbeInfo* info)
{
    constexpr auto kEvents = GST_PAD_PROBE_TYPE_EVENT_DOWNSTREAM | GST_PAD_PROBE_TYPE_EVENT_FLUSH;
    const bool event = GST_PAD_PROBE_INFO_TYPE(info) & kEvents;
    const GstEventType eventType = event ? GST_EVENT_TYPE(GST_PAD_PROBE_INFO_EVENT(info)) : GST_EVENT_UNKNOWN;
    // Any other event passes untouched, a flush's start among them: that
    // one comes from the thread that seeks.
    if (event && eventType != GST_EVENT_FLUSH_STOP && eventType != GST_EVENT_EOS)
        return GST_PAD_PROBE_PASS;
    if (m_decided)
        return GST_PAD_PROBE_PASS;  // a held frame on its way, where the probe is on the pad it leaves by
    if (eventType == GST_EVENT_FLUSH_STOP) {
        // A seek: what was held comes from before it, and the frames after
        // it are judged afresh.
        Forget();
        m_judge.reset();
        return GST_PAD_PROBE_PASS;
    }
    if (!m_judge)
        m_judge.emplace(m_makeJudge());
    using Verdict = Mp3PassThroughJudge::Verdict;
    Verdict verdict = Verdict::Reencode;  // a list of buffers, for one
    if (eventType == GST_EVENT_EOS) {
        verdict = m_judge->End();
    } else if (GST_PAD_PROBE_INFO_TYPE(info) & GST_PAD_PROBE_TYPE_BUFFER) {
        GstBuffer* buffer = GST_PAD_PROBE_INFO_BUFFER(info);
        GstMapInfo map;
        if (gst_buffer_map(buffer, &map, GST_MAP_READ)) {
            verdict = m_judge->Look(map.data, map.size);
            gst_buffer_unmap(buffer, &map);
        }
        if (verdict == Verdict::Undecided) {
            m_held.push_back(gst_buffer_ref(buffer));
            return GST_PAD_PROBE_DROP;
        }
    }
    m_decided = true;
    GstPad* outlet = OutletOf(inside);
    m_route(outlet, verdict == Verdict::PassThrough);
    // What decided, a frame or the end, goes on after these.
    GstFlowReturn flow = GST_FLOW_OK;
    for (GstBuffer* buffer : m_held) {
        if (flow == GST_FLOW_OK)
            flow = gst_pad_push(outlet, buffer);
        else
            gst_buffer_unref(buffer);
    }
    m_held.clear();
    gst_object_unref(outlet);
    return GST_PAD_PROBE_REMOVE;
}

}  // namespace platform
