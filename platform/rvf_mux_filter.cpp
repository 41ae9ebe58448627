/*
 * Presents a GStreamer bin as a filter with COM-style interfaces and passes the file name,
 * settings and progress through to m_sink, which does the writing. While the graph renders,
 * ConnectPictures builds a queue, a converter and a sink inside the bin, and ConnectSound adds a
 * sink alone. Both end in Connect, which opens the chain to the outside as a ghost pad and links
 * the stream to it. File name, rate and inputs must be in place before Start, because the sink
 * reads them once, when it opens the file.
 */
#include "platform/rvf_mux_filter.h"

#include "platform/background_tasks.h"
#include "platform/element_filter.h"

namespace platform {
namespace {

constexpr guint kQueuedPictures = 8;
constexpr int kWriterNiceSteps = 2;

}  // namespace

HRESULT RvfMuxFilter::Create(REFIID riid, void** ppv)
{
    if (!ppv)
        return E_POINTER;
    *ppv = nullptr;
    if (!ElementAvailable("appsink") || !ElementAvailable("videoconvert") || !ElementAvailable("queue"))
        return REGDB_E_CLASSNOTREG;
    auto filter = ComPtr<IGstFilter>::Attach(new RvfMuxFilter);
    return filter->QueryInterface(riid, ppv);
}

// The bin's floating reference is sunk, so the filter owns it until the destructor; m_bin is
// declared before m_sink and so is ready when the sink takes it as its reporter.
RvfMuxFilter::RvfMuxFilter()
    : m_bin(GST_ELEMENT(gst_object_ref_sink(gst_bin_new(nullptr)))), m_sink(m_bin)
{
}

RvfMuxFilter::~RvfMuxFilter()
{
    m_sink.Abandon();
    gst_object_unref(m_bin);
}

HRESULT RvfMuxFilter::QueryInterface(REFIID riid, void** ppv)
{
    if (!ppv)
        return E_POINTER;
    if (OfferGstFilter(riid, ppv, this) || OfferInterface<IFileSinkFilter>(riid, ppv, this) ||
        OfferInterface<IRvfMuxSettings>(riid, ppv, this) || OfferInterface<IRvfMuxWritten>(riid, ppv, this))
        return S_OK;
    *ppv = nullptr;
    return E_NOINTERFACE;
}

HRESULT RvfMuxFilter::GetClassID(CLSID* clsid)
{
    if (!clsid)
        return E_POINTER;
    *clsid = CLSID_RvfMux;
    return S_OK;
}

HRESULT RvfMuxFilter::EnumPins(IEnumPins** pins) { return EnumElementPins(this, m_bin, pins); }

HRESULT RvfMuxFilter::SetFileName(const char* fileName, const AM_MEDIA_TYPE*)
{
    if (!fileName)
        return E_POINTER;
    if (!*fileName)
        return E_INVALIDARG;
    m_sink.SetTarget(fileName);
    return S_OK;
}

HRESULT RvfMuxFilter::GetFrameRate(double* framesPerSecond)
{
    if (!framesPerSecond)
        return E_POINTER;
    *framesPerSecond = m_sink.FrameRate();
    return S_OK;
}

HRESULT RvfMuxFilter::SetFrameRate(double framesPerSecond)
{
    if (!rvf::Writer::AcceptsFrameRate(framesPerSecond))
        return E_INVALIDARG;
    m_sink.SetFrameRate(framesPerSecond);
    return S_OK;
}

HRESULT RvfMuxFilter::SetReplaceOutput(bool replace)
{
    m_sink.SetReplaceTarget(replace);
    return S_OK;
}

HRESULT RvfMuxFilter::GetWritten(RvfWrittenStreams* written)
{
    if (!written)
        return E_POINTER;
    *written = {m_sink.HasPictures(), m_sink.HasSound(), m_sink.PicturesWrittenNs(), m_sink.SoundWrittenNs(),
                m_sink.InputsEnded()};
    return S_OK;
}

HRESULT RvfMuxFilter::JoinGraph(bool joined)
{
    if (joined) {
        // One graph, once: what it connected stays in the filter.
        if (m_joinedOnce)
            return VFW_E_WRONG_STATE;
        // Never reset, so a filter that has left its graph cannot join again.
        m_joinedOnce = true;
        return S_OK;
    }
    m_sink.Abandon();
    return S_OK;
}

bool RvfMuxFilter::ConnectPictures(GstPad* decoded)
{
    GstElement* sink = m_sink.MakePictureSink();
    if (!sink)
        return false;
    // The queue lets the writer work on one picture while the decoder makes
    // the next; it holds only a few pictures, so memory stays flat. Its
    // thread gives way a little to the decoder's, which sets the pace, and
    // the few pictures it holds let the decoder go on meanwhile.
    GstElement* queue = gst_element_factory_make("queue", nullptr);
    GstElement* convert = gst_element_factory_make("videoconvert", nullptr);
    if (!queue || !convert) {
        for (GstElement* e : {queue, convert, sink})
            if (e)
                gst_object_unref(gst_object_ref_sink(e));
        return false;
    }
    // The zeros switch off the queue's limits by bytes and time and leave only the count: eight
    // I420 pictures of 1920x1080 take about 25 MB. The argument types must match the properties,
    // since a variadic call does not convert them.
    g_object_set(queue, "max-size-buffers", kQueuedPictures, "max-size-bytes", 0u, "max-size-time", guint64{0}, nullptr);
    RunInBackground(queue, kWriterNiceSteps);
    // The bin takes ownership of the elements, so the failure returns below free nothing. They
    // need a common parent before they can be linked.
    gst_bin_add_many(GST_BIN(m_bin), queue, convert, sink, nullptr);
    if (!gst_element_link_many(queue, convert, sink, nullptr))
        return false;
    return Connect(decoded, {queue, convert, sink}, "pictures");
}

bool RvfMuxFilter::ConnectSound(GstPad* mp3)
{
    GstElement* sink = m_sink.MakeSoundSink();
    if (!sink)
        return false;
    gst_bin_add(GST_BIN(m_bin), sink);
    return Connect(mp3, {sink}, "sound");
}

bool RvfMuxFilter::Connect(GstPad* from, const std::vector<GstElement*>& chain, const char* inputName)
{
    GstPad* target = gst_element_get_static_pad(chain.front(), "sink");
    GstPad* input = gst_ghost_pad_new(inputName, target);
    gst_object_unref(target);
    // The bin may already be running, and an inactive pad would refuse data.
    gst_pad_set_active(input, TRUE);
    gst_element_add_pad(m_bin, input);
    // Downstream first, so that nothing flows into an element still stopped.
    for (auto e = chain.rbegin(); e != chain.rend(); ++e)
        gst_element_sync_state_with_parent(*e);
    // Linked last, so that the first buffer comes only after the chain was told to follow the
    // bin's state.
    return GST_PAD_LINK_SUCCESSFUL(gst_pad_link(from, input));
}

}  // namespace platform
