#include "platform/graph/filter_graph.h"

#include "platform/graph/background_tasks.h"
#include "platform/graph/decoder_bin.h"
#include "platform/graph/sound_track_choice.h"
#include "gst/decoding_plan.h"
#include "gst/parsing_demux.h"
#include "platform/filters/element_filter.h"
#include "platform/filters/lame_filter.h"
#include "platform/filters/rvf_mux_filter.h"
#include "gst/rvf_file_sink.h"

#include <algorithm>

#include <chrono>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <tuple>

namespace platform {
namespace {

// How long Render waits for the streams of a file to be known. A real file
// settles in well under a second; one that does not settle in this time
// fails instead of holding the window.
constexpr auto kRenderTimeout = std::chrono::seconds(20);
// How long Stop waits for the streams to come to rest.
constexpr GstClockTime kStopTimeoutNs = 5 * GST_SECOND;
constexpr GstClockTime kStopSliceNs = 50 * GST_MSECOND;

// Every libav decoder has the "lowres" setting, but only a few decode at a
// reduced size (the others ignore it); the rest of what goes with it would
// only slow the others down. Our picture decoder takes every other format
// that reduces (MPEG-1/2/4, MS-MPEG-4, WMV1/2, H.263 and H.263+, FLV): these
// are what is left to the framework's.
bool DecodesAtReducedSize(GstElement* decoder)
{
    static constexpr const char* kReducing[] = {"avdec_h263i", "avdec_mjpeg", "avdec_dvvideo"};
    GstElementFactory* factory = gst_element_get_factory(decoder);
    const char* name = factory ? GST_OBJECT_NAME(factory) : "";
    return std::any_of(std::begin(kReducing), std::end(kReducing),
                       [name](const char* reducing) { return std::strcmp(name, reducing) == 0; }) &&
           g_object_class_find_property(G_OBJECT_GET_CLASS(decoder), "lowres");
}

// True when the decoder was asked to decode at a reduced size. It then
// does not decode into pictures of its own pool: the pool is sized for the
// full picture, so the decoder made a new one for every picture (two socket
// pairs and fresh memory each time, 0.4 s on the bench's 640 x 480 MPEG-4
// clip); copying the small picture out costs far less.
bool AskForReducedSize(GstElement* decoder, int width, int height)
{
    if (!DecodesAtReducedSize(decoder))
        return false;
    // The framework's reducing decoders all go down to a quarter.
    const int level = gstmovlark::ReducedSizeLevel(width, height, 2);
    if (level == 0)
        return false;
    g_object_set(decoder, "lowres", level, nullptr);
    if (g_object_class_find_property(G_OBJECT_GET_CLASS(decoder), "direct-rendering"))
        g_object_set(decoder, "direct-rendering", FALSE, nullptr);
    return true;
}

// How many threads a picture decoder runs. It would count the machine's
// CPUs, not the ones this process may run on: under taskset or in a
// container it would start a thread, each with pictures of its own, for
// every CPU of the machine.
void ChooseThreads(GstElement* decoder, bool reduced)
{
    if (!g_object_class_find_property(G_OBJECT_GET_CLASS(decoder), "max-threads"))
        return;
    GstElementFactory* factory = gst_element_get_factory(decoder);
    const char* name = factory ? GST_OBJECT_NAME(factory) : "";
    // Our own decoder counts the CPUs this conversion may use itself.
    if (!g_str_has_prefix(name, "avdec_"))
        return;
    using gstmovlark::ThreadGain;
    ThreadGain gain = ThreadGain::kUpToFour;
    if (std::strcmp(name, "avdec_h264") == 0 || std::strcmp(name, "avdec_h265") == 0)
        gain = ThreadGain::kEveryThread;
    else if (std::strcmp(name, "avdec_vp9") == 0)
        gain = ThreadGain::kUpToEight;
    g_object_set(decoder, "max-threads", gstmovlark::DecoderThreads(gain, reduced), nullptr);
}

// Streams in the order of the file: demultiplexers end a stream's id with
// its number there.
bool ComesFirstInTheFile(GstPad* a, GstPad* b)
{
    gchar* idA = gst_pad_get_stream_id(a);
    gchar* idB = gst_pad_get_stream_id(b);
    bool first = false;
    if (idA && idB) {
        const char* tailA = std::strrchr(idA, '/');
        const char* tailB = std::strrchr(idB, '/');
        tailA = tailA ? tailA + 1 : idA;
        tailB = tailB ? tailB + 1 : idB;
        char* endA = nullptr;
        char* endB = nullptr;
        const unsigned long long numberA = std::strtoull(tailA, &endA, 10);
        const unsigned long long numberB = std::strtoull(tailB, &endB, 10);
        const bool numbered = endA != tailA && !*endA && endB != tailB && !*endB;
        first = numbered ? numberA < numberB : std::strcmp(idA, idB) < 0;
    }
    g_free(idA);
    g_free(idB);
    return first;
}

IGstFilter* AsGstFilter(IBaseFilter* filter)
{
    ComPtr<IGstFilter> ours;
    if (FAILED(filter->QueryInterface(IID_IGstFilter, ours.PutVoid())))
        return nullptr;
    return ours.Get();  // the graph's own reference keeps it alive
}

}  // namespace

HRESULT FilterGraph::Create(REFIID riid, void** ppv)
{
    if (!ppv)
        return E_POINTER;
    *ppv = nullptr;
    if (!ElementAvailable("filesrc") || !ElementAvailable("decodebin") || !ElementAvailable("fakesink"))
        return REGDB_E_CLASSNOTREG;
    auto graph = ComPtr<IGraphBuilder>::Attach(new FilterGraph);
    return graph->QueryInterface(riid, ppv);
}

FilterGraph::FilterGraph()
    : m_pipeline(GST_ELEMENT(gst_object_ref_sink(gst_pipeline_new(nullptr)))), m_timeFormat(TIME_FORMAT_MEDIA_TIME)
{
    // No clock: the graph converts, it does not play.
    gst_pipeline_use_clock(GST_PIPELINE(m_pipeline), nullptr);
    GstBus* bus = gst_pipeline_get_bus(GST_PIPELINE(m_pipeline));
    gst_bus_set_sync_handler(bus, &FilterGraph::OnBusMessage, this, nullptr);
    gst_object_unref(bus);
}

FilterGraph::~FilterGraph()
{
    // Stopping joins the streaming threads; after it nothing calls back.
    // The writer's elements give up an unfinished file as they stop.
    gst_element_set_state(m_pipeline, GST_STATE_NULL);
    for (GstPad* pad : m_routing.soundCandidates)
        gst_object_unref(pad);
    GstBus* bus = gst_pipeline_get_bus(GST_PIPELINE(m_pipeline));
    gst_bus_set_sync_handler(bus, nullptr, nullptr, nullptr);
    gst_object_unref(bus);
    for (ComPtr<IBaseFilter>& filter : m_filters) {
        if (IGstFilter* ours = AsGstFilter(filter.Get())) {
            ours->JoinGraph(false);
            if (GST_OBJECT_PARENT(ours->Element()) == GST_OBJECT(m_pipeline))
                gst_bin_remove(GST_BIN(m_pipeline), ours->Element());
        }
    }
    m_filters.clear();
    gst_object_unref(m_pipeline);
}

HRESULT FilterGraph::TearDownInBackground()
{
    // Once this returns, no streaming thread posts to the window any more.
    m_events.SetNotifyWindow(nullptr, 0, 0);
    m_tearDownInBackground = true;
    return S_OK;
}

void FilterGraph::LastReleased()
{
    if (!m_tearDownInBackground) {
        delete this;
        return;
    }
    // The streaming threads still call into the graph until it is down:
    // it lives on, on the teardown's thread, until then.
    StartTeardown([this] { delete this; });
}

HRESULT FilterGraph::QueryInterface(REFIID riid, void** ppv)
{
    if (!ppv)
        return E_POINTER;
    if (riid == IID_IUnknown || riid == IID_IGraphBuilder)
        *ppv = static_cast<IGraphBuilder*>(this);
    else if (riid == IID_IMediaControl)
        *ppv = static_cast<IMediaControl*>(this);
    else if (riid == IID_IMediaEvent || riid == IID_IMediaEventEx)
        *ppv = static_cast<IMediaEventEx*>(this);
    else if (riid == IID_IMediaSeeking)
        *ppv = static_cast<IMediaSeeking*>(this);
    else if (riid == IID_IGraphTeardown)
        *ppv = static_cast<IGraphTeardown*>(this);
    else {
        *ppv = nullptr;
        return E_NOINTERFACE;
    }
    AddRef();
    return S_OK;
}

// ---- Building ----------------------------------------------------------------

HRESULT FilterGraph::AddFilter(IBaseFilter* filter, const char*)
{
    if (!filter)
        return E_POINTER;
    for (const ComPtr<IBaseFilter>& held : m_filters)
        if (held.Get() == filter)
            return E_INVALIDARG;
    // A filter that is not one of ours joins the list only: it has no
    // element to stream through.
    if (IGstFilter* ours = AsGstFilter(filter)) {
        if (HRESULT joined = ours->JoinGraph(true); FAILED(joined))
            return joined;
        if (!gst_bin_add(GST_BIN(m_pipeline), ours->Element())) {
            ours->JoinGraph(false);
            return E_UNEXPECTED;
        }
    }
    filter->AddRef();
    m_filters.push_back(ComPtr<IBaseFilter>::Attach(filter));
    return S_OK;
}

HRESULT FilterGraph::RemoveFilter(IBaseFilter* filter)
{
    if (!filter)
        return E_POINTER;
    for (auto it = m_filters.begin(); it != m_filters.end(); ++it) {
        if (it->Get() != filter)
            continue;
        if (IGstFilter* ours = AsGstFilter(filter)) {
            // Once rendered, the streams run through our filters.
            if (m_renderStarted)
                return VFW_E_WRONG_STATE;
            ours->JoinGraph(false);
            gst_bin_remove(GST_BIN(m_pipeline), ours->Element());
        }
        m_filters.erase(it);
        return S_OK;
    }
    return VFW_E_NOT_FOUND;
}

HRESULT FilterGraph::EnumFilters(IEnumFilters** filters)
{
    if (!filters)
        return E_POINTER;
    *filters = new ListEnumerator<IEnumFilters, IBaseFilter>(m_filters);
    return S_OK;
}

HRESULT FilterGraph::AddSourceFilter(const char* fileName, const char*, IBaseFilter** filter)
{
    if (!fileName || !filter)
        return E_POINTER;
    *filter = nullptr;
    ComPtr<IGstFilter> source;
    if (HRESULT made = CreateFileSource(fileName, source.Put()); FAILED(made))
        return made;
    if (HRESULT added = AddFilter(source.Get(), nullptr); FAILED(added))
        return added;
    *filter = source.Detach();
    return S_OK;
}

HRESULT FilterGraph::Render(IPin* pin)
{
    if (!pin)
        return E_POINTER;
    ComPtr<IGstPin> ours;
    if (FAILED(pin->QueryInterface(IID_IGstPin, ours.PutVoid())))
        return E_INVALIDARG;
    bool inGraph = false;
    for (const ComPtr<IBaseFilter>& held : m_filters)
        inGraph = inGraph || held.Get() == ours->Owner();
    if (!inGraph || !GST_PAD_IS_SRC(ours->Pad()))
        return E_INVALIDARG;
    if (m_renderStarted)
        return VFW_E_WRONG_STATE;  // a graph serves one file
    m_renderStarted = true;

    {
        std::lock_guard lock(m_routing.mutex);
        for (const ComPtr<IBaseFilter>& held : m_filters) {
            IGstFilter* filter = AsGstFilter(held.Get());
            if (filter && filter->Role() == FilterRole::RvfMux && !m_routing.mux)
                m_routing.mux = static_cast<RvfMuxFilter*>(filter);
            if (filter && filter->Role() == FilterRole::Encoder && !m_routing.encoder)
                m_routing.encoder = static_cast<LameFilter*>(filter);
        }
        if (!m_routing.mux)
            return VFW_E_CANNOT_RENDER;
    }

    // The framework picks the demultiplexer and decoders for the file.
    GstElement* decoder = MakeDecoderBin();
    if (!decoder)
        return VFW_E_CANNOT_RENDER;
    auto decoderFilter = ComPtr<IGstFilter>::Attach(new ElementFilter(decoder, FilterRole::Element));
    gst_bin_add(GST_BIN(m_pipeline), decoder);
    decoderFilter->AddRef();
    m_filters.push_back(ComPtr<IBaseFilter>::Attach(decoderFilter.Get()));
    g_signal_connect(decoder, "pad-added", G_CALLBACK(&FilterGraph::OnNewStream), this);
    g_signal_connect(decoder, "unknown-type", G_CALLBACK(&FilterGraph::OnUndecodableStream), this);
    g_signal_connect(decoder, "autoplug-select", G_CALLBACK(&FilterGraph::OnChoosingElement), this);
    g_signal_connect(decoder, "element-added", G_CALLBACK(&FilterGraph::OnElementChosen), this);
    g_signal_connect(decoder, "autoplug-continue", G_CALLBACK(&FilterGraph::OnContinuing), this);
    g_signal_connect(decoder, "no-more-pads", G_CALLBACK(&FilterGraph::OnAllStreamsKnown), this);
    GstPad* decoderInput = gst_element_get_static_pad(decoder, "sink");
    const GstPadLinkReturn linked = gst_pad_link(ours->Pad(), decoderInput);
    gst_object_unref(decoderInput);
    if (!GST_PAD_LINK_SUCCESSFUL(linked))
        return AbandonRender(VFW_E_CANNOT_RENDER);

    // The writer and the encoder are paused before the decoders start: the
    // streams reach them as they appear, and one that met them still stopped
    // would have its first data refused and the file's reading stopped for
    // good, so that the graph never settles.
    if (gst_element_set_state(m_pipeline, GST_STATE_READY) == GST_STATE_CHANGE_FAILURE)
        return AbandonRender(VFW_E_CANNOT_RENDER);
    std::vector<GstElement*> receivers;
    {
        std::lock_guard lock(m_routing.mutex);
        receivers.push_back(m_routing.mux->Element());
        if (m_routing.encoder)
            receivers.push_back(m_routing.encoder->Element());
    }
    for (GstElement* receiver : receivers)
        if (gst_element_set_state(receiver, GST_STATE_PAUSED) == GST_STATE_CHANGE_FAILURE)
            return AbandonRender(VFW_E_CANNOT_RENDER);
    if (gst_element_set_state(m_pipeline, GST_STATE_PAUSED) == GST_STATE_CHANGE_FAILURE)
        return AbandonRender(VFW_E_CANNOT_RENDER);
    {
        std::unique_lock lock(m_bus.mutex);
        const bool settled =
            m_bus.changed.wait_for(lock, kRenderTimeout,
                                   [this] { return (m_bus.settled && m_bus.soundUndecided == 0 && MuxPrimed()) || m_bus.failed; });
        if (m_bus.failed) {
            lock.unlock();
            return AbandonRender(VFW_E_CANNOT_RENDER);
        }
        if (!settled) {
            lock.unlock();
            return AbandonRender(VFW_E_TIMEOUT);
        }
        m_bus.rendered = true;
    }
    gint64 duration = -1;
    if (gst_element_query_duration(m_pipeline, GST_FORMAT_TIME, &duration) && duration > 0)
        m_durationNs = duration;
    std::lock_guard lock(m_routing.mutex);
    // A sound track asked for by name that the file does not have fails the
    // job, rather than giving a file without the sound that was wanted.
    if (!m_routing.soundTaken && !m_routing.mux->SoundTrack().empty())
        return AbandonRender(VFW_E_NOT_FOUND);
    if (m_routing.toMux == 0)
        return AbandonRender(VFW_E_CANNOT_RENDER);
    return m_routing.notRendered > 0 ? VFW_S_PARTIAL_RENDER : S_OK;
}

bool FilterGraph::MuxPrimed() const
{
    std::lock_guard lock(m_routing.mutex);
    return m_routing.mux && m_routing.mux->Primed();
}

HRESULT FilterGraph::AbandonRender(HRESULT result)
{
    gst_element_set_state(m_pipeline, GST_STATE_NULL);
    std::lock_guard lock(m_bus.mutex);
    m_bus.rendered = false;
    return result;
}

void FilterGraph::OnNewStream(GstElement*, GstPad* pad, gpointer self)
{
    static_cast<FilterGraph*>(self)->RouteStream(pad);
}

void FilterGraph::OnUndecodableStream(GstElement*, GstPad*, GstCaps*, gpointer self)
{
    auto* graph = static_cast<FilterGraph*>(self);
    std::lock_guard lock(graph->m_routing.mutex);
    ++graph->m_routing.notRendered;
}

gint FilterGraph::OnChoosingElement(GstElement*, GstPad*, GstCaps* caps, GstElementFactory* factory, gpointer self)
{
    auto* graph = static_cast<FilterGraph*>(self);
    if (gstmovlark::ParserAddsNothing(caps, factory))
        return 2;  // "skip"
    const GstStructure* format = gst_caps_get_size(caps) > 0 ? gst_caps_get_structure(caps, 0) : nullptr;
    int width = 0, height = 0;
    // The parser or demultiplexer has read the picture's size; nothing has
    // decoded it yet.
    if (format && gst_structure_get_int(format, "width", &width) && gst_structure_get_int(format, "height", &height)) {
        if (const std::string tooLarge = gstmovlark::TooLargeToDecode(width, height); !tooLarge.empty()) {
            graph->m_events.QueueError(E_FAIL, tooLarge);
            std::lock_guard lock(graph->m_bus.mutex);
            graph->m_bus.failed = true;
            graph->m_bus.changed.notify_all();
            return 2;  // "skip": no decoder for it
        }
    }
    if (width > 0 && height > 0 && g_str_has_prefix(gst_structure_get_name(format), "video/")) {
        std::lock_guard lock(graph->m_routing.mutex);
        graph->m_routing.pictureSizes.push_back({factory, {width, height}});
    }
    return 0;  // "try": the framework's own choice stands
}

void FilterGraph::OnElementChosen(GstBin*, GstElement* element, gpointer self)
{
    auto* graph = static_cast<FilterGraph*>(self);
    GstElementFactory* factory = gst_element_get_factory(element);
    int width = 0, height = 0;
    {
        std::lock_guard lock(graph->m_routing.mutex);
        auto& sizes = graph->m_routing.pictureSizes;
        for (auto it = sizes.begin(); it != sizes.end(); ++it) {
            if (it->first == factory) {
                std::tie(width, height) = it->second;
                sizes.erase(it);
                break;
            }
        }
    }
    const bool reduced = width > 0 && height > 0 && AskForReducedSize(element, width, height);
    ChooseThreads(element, reduced);
}

void FilterGraph::RouteStream(GstPad* pad)
{
    GstCaps* caps = gst_pad_get_current_caps(pad);
    if (!caps)
        caps = gst_pad_query_caps(pad, nullptr);
    const GstStructure* format = gst_caps_get_size(caps) > 0 ? gst_caps_get_structure(caps, 0) : nullptr;
    const char* kind = format ? gst_structure_get_name(format) : "";

    std::lock_guard lock(m_routing.mutex);
    bool routed = false;
    if (std::strcmp(kind, "video/x-raw") == 0 && m_routing.mux && !m_routing.mux->HasPictures()) {
        routed = m_routing.mux->ConnectPictures(pad);
        if (routed && !gst_structure_get_fraction(format, "framerate", &m_routing.rateNum, &m_routing.rateDen))
            m_routing.rateNum = 0;
    } else if ((std::strcmp(kind, "audio/x-raw") == 0 || std::strcmp(kind, "audio/mpeg") == 0) && m_routing.mux &&
               !m_routing.soundTaken) {
        // The framework shows decoded sound before MP3 it stopped at, not in
        // the file's order: the choice waits until every stream is known.
        if (!m_routing.streamsKnown)
            m_routing.soundCandidates.push_back(GST_PAD(gst_object_ref(pad)));
        else
            RouteSound(pad);
        gst_caps_unref(caps);
        return;
    }
    gst_caps_unref(caps);
    if (routed) {
        ++m_routing.toMux;
        return;
    }
    ++m_routing.notRendered;
    Drain(pad);
}

void FilterGraph::OnAllStreamsKnown(GstElement*, gpointer self)
{
    auto* graph = static_cast<FilterGraph*>(self);
    std::lock_guard lock(graph->m_routing.mutex);
    graph->m_routing.streamsKnown = true;
    std::vector<GstPad*> candidates = std::move(graph->m_routing.soundCandidates);
    graph->m_routing.soundCandidates.clear();
    std::stable_sort(candidates.begin(), candidates.end(), &ComesFirstInTheFile);
    std::vector<SoundTrackFacts> tracks;
    for (GstPad* pad : candidates)
        tracks.push_back(FactsOf(pad));
    const int chosen = ChooseSoundTrack(tracks, graph->m_routing.mux->SoundTrack());
    for (size_t i = 0; i < candidates.size(); ++i) {
        GstPad* pad = candidates[i];
        if (static_cast<int>(i) == chosen) {
            graph->RouteSound(pad);
        } else {
            ++graph->m_routing.notRendered;
            graph->Drain(pad);
        }
        gst_object_unref(pad);
    }
}

void FilterGraph::RouteSound(GstPad* pad)
{
    m_routing.soundTaken = true;
    GstCaps* caps = gst_pad_get_current_caps(pad);
    const bool mp3 = caps && gst_caps_get_size(caps) > 0 &&
                     gst_structure_has_name(gst_caps_get_structure(caps, 0), "audio/mpeg");
    if (caps)
        gst_caps_unref(caps);
    if (mp3) {
        AwaitMp3(pad);
        return;
    }
    // The encoder's output goes to the writer before anything flows in.
    bool routed = false;
    if (GstPad* input = m_routing.encoder ? m_routing.encoder->TakeInput() : nullptr)
        routed = m_routing.mux->ConnectSound(m_routing.encoder->Output()) &&
                 GST_PAD_LINK_SUCCESSFUL(gst_pad_link(pad, input));
    if (routed) {
        ++m_routing.toMux;
        return;
    }
    ++m_routing.notRendered;
    Drain(pad);
}

void FilterGraph::Drain(GstPad* pad)
{
    // A stream that reaches no input is consumed and thrown away, so that it
    // neither stalls the others nor fails the graph.
    GstElement* sink = gst_element_factory_make("fakesink", nullptr);
    if (!sink)
        return;
    g_object_set(sink, "sync", FALSE, "async", FALSE, "enable-last-sample", FALSE, nullptr);
    gst_bin_add(GST_BIN(m_pipeline), sink);
    gst_element_sync_state_with_parent(sink);
    GstPad* input = gst_element_get_static_pad(sink, "sink");
    gst_pad_link(pad, input);
    gst_object_unref(input);
}

// ---- Events from the streaming threads ---------------------------------------

GstBusSyncReply FilterGraph::OnBusMessage(GstBus*, GstMessage* message, gpointer self)
{
    auto* graph = static_cast<FilterGraph*>(self);
    switch (GST_MESSAGE_TYPE(message)) {
    case GST_MESSAGE_ERROR: {
        GError* error = nullptr;
        gst_message_parse_error(message, &error, nullptr);
        std::string text = error && error->message ? error->message : "The conversion failed.";
        const HRESULT result = error && error->domain == GST_RESOURCE_ERROR && error->code == GST_RESOURCE_ERROR_NO_SPACE_LEFT
                                   ? HRESULT_DISK_FULL
                                   : E_FAIL;
        g_clear_error(&error);
        bool queue = false;
        {
            std::lock_guard lock(graph->m_bus.mutex);
            queue = graph->m_bus.rendered;
            graph->m_bus.failed = true;
            graph->m_bus.changed.notify_all();
        }
        if (queue)
            graph->m_events.QueueError(result, text);
        break;
    }
    case GST_MESSAGE_ASYNC_DONE:
        if (GST_MESSAGE_SRC(message) == GST_OBJECT(graph->m_pipeline)) {
            std::lock_guard lock(graph->m_bus.mutex);
            graph->m_bus.settled = true;
            graph->m_bus.changed.notify_all();
        }
        break;
    case GST_MESSAGE_APPLICATION:
        if (gst_message_has_name(message, gstmovlark::kFileInPlaceMessage)) {
            graph->m_events.QueueComplete();
        } else if (gst_message_has_name(message, kInputPrimedMessage)) {
            std::lock_guard lock(graph->m_bus.mutex);
            graph->m_bus.changed.notify_all();
        }
        break;
    case GST_MESSAGE_STREAM_STATUS:
        PlaceBackgroundTask(message);
        break;
    default:
        break;
    }
    // Nothing waits on the bus's queue: every message is handled here, and
    // a dropped message is ours to release.
    gst_message_unref(message);
    return GST_BUS_DROP;
}

// ---- Running -----------------------------------------------------------------

HRESULT FilterGraph::Run()
{
    {
        std::lock_guard lock(m_bus.mutex);
        if (!m_bus.rendered)
            return VFW_E_WRONG_STATE;
    }
    RvfMuxFilter* mux = nullptr;
    {
        std::lock_guard lock(m_routing.mutex);
        mux = m_routing.mux;
    }
    if ((m_partStartNs >= 0 || m_partStopNs >= 0) && !SeekToPart())
        return E_FAIL;
    // Why the writer refused goes to the event queue, for the caller to read
    // before it gives the graph up.
    if (const rvf::Status started = mux->Start(); !started) {
        m_events.QueueError(E_FAIL, started.message);
        return E_FAIL;
    }
    if (gst_element_set_state(m_pipeline, GST_STATE_PLAYING) == GST_STATE_CHANGE_FAILURE)
        return E_FAIL;
    return S_OK;
}

// A flushing seek on the prerolled pipeline: what was prerolled from the
// file's start is dropped, and the streams' segments make the part's start
// the running time 0 that the writer lines both inputs up by.
bool FilterGraph::SeekToPart()
{
    const bool sought = gst_element_seek(
        m_pipeline, 1.0, GST_FORMAT_TIME, static_cast<GstSeekFlags>(GST_SEEK_FLAG_FLUSH | GST_SEEK_FLAG_ACCURATE),
        GST_SEEK_TYPE_SET, m_partStartNs >= 0 ? m_partStartNs : 0, m_partStopNs >= 0 ? GST_SEEK_TYPE_SET : GST_SEEK_TYPE_NONE,
        m_partStopNs >= 0 ? m_partStopNs : static_cast<gint64>(GST_CLOCK_TIME_NONE));
    m_partStartNs = m_partStopNs = -1;
    return sought;
}

HRESULT FilterGraph::Stop()
{
    {
        std::lock_guard lock(m_bus.mutex);
        if (!m_bus.rendered)
            return S_OK;
    }
    // Paused, not stopped: the streams keep their place, and a later Run
    // goes on from it.
    GstStateChangeReturn paused = gst_element_set_state(m_pipeline, GST_STATE_PAUSED);
    if (paused == GST_STATE_CHANGE_FAILURE)
        return E_FAIL;
    // The writer holds its inputs from here on, where they stand; nothing
    // more is written until Run. The wait is for other elements still
    // coming to rest; an error ends it.
    for (GstClockTime waited = 0; paused == GST_STATE_CHANGE_ASYNC && waited < kStopTimeoutNs;
         waited += kStopSliceNs) {
        {
            std::lock_guard lock(m_bus.mutex);
            if (m_bus.failed)
                break;
        }
        paused = gst_element_get_state(m_pipeline, nullptr, nullptr, kStopSliceNs);
    }
    return S_OK;
}

// ---- Events ------------------------------------------------------------------

HRESULT FilterGraph::GetEvent(long* eventCode, LONG_PTR* param1, LONG_PTR* param2, long timeoutMs)
{
    return m_events.Get(eventCode, param1, param2, timeoutMs);
}

HRESULT FilterGraph::FreeEventParams(long eventCode, LONG_PTR param1, LONG_PTR param2)
{
    return GraphEvents::Free(eventCode, param1, param2);
}

HRESULT FilterGraph::SetNotifyWindow(OAHWND window, long message, LONG_PTR instanceData)
{
    m_events.SetNotifyWindow(window, message, instanceData);
    return S_OK;
}

HRESULT FilterGraph::SetNotifyFlags(long flags)
{
    m_events.SetNotifyFlags(flags);
    return S_OK;
}

// ---- Positions -----------------------------------------------------------------

HRESULT FilterGraph::SetTimeFormat(const GUID* format)
{
    if (!format)
        return E_POINTER;
    if (!(*format == TIME_FORMAT_FRAME) && !(*format == TIME_FORMAT_MEDIA_TIME))
        return E_INVALIDARG;
    m_timeFormat = *format;
    return S_OK;
}

LONGLONG FilterGraph::ToTimeFormat(int64_t ns) const
{
    if (!(m_timeFormat == TIME_FORMAT_FRAME))
        return ns / 100;
    // Frames of the source's picture rate; a file without pictures, or with
    // no fixed rate, counts frames of the output's rate.
    double rate = 0;
    RvfMuxFilter* mux = nullptr;
    {
        std::lock_guard lock(m_routing.mutex);
        if (m_routing.rateNum > 0 && m_routing.rateDen > 0)
            rate = static_cast<double>(m_routing.rateNum) / m_routing.rateDen;
        mux = m_routing.mux;
    }
    if (rate <= 0 && mux)
        rate = mux->FrameRate();
    return static_cast<LONGLONG>(std::llround(static_cast<double>(ns) * rate / 1e9));
}

HRESULT FilterGraph::GetDuration(LONGLONG* duration)
{
    if (!duration)
        return E_POINTER;
    *duration = 0;
    if (m_durationNs < 0) {
        gint64 ns = -1;
        if (!m_renderStarted || !gst_element_query_duration(m_pipeline, GST_FORMAT_TIME, &ns) || ns <= 0)
            return E_FAIL;
        m_durationNs = ns;
    }
    *duration = ToTimeFormat(m_durationNs);
    return S_OK;
}

HRESULT FilterGraph::SetPositions(LONGLONG* current, DWORD currentFlags, LONGLONG* stop, DWORD stopFlags)
{
    if (!(m_timeFormat == TIME_FORMAT_MEDIA_TIME))
        return E_INVALIDARG;
    const bool setCurrent = currentFlags == AM_SEEKING_AbsolutePositioning;
    const bool setStop = stopFlags == AM_SEEKING_AbsolutePositioning;
    if ((setCurrent && (!current || *current < 0)) || (setStop && (!stop || *stop <= 0)))
        return E_INVALIDARG;
    if (setCurrent && setStop && *stop <= *current)
        return E_INVALIDARG;
    if (setCurrent)
        m_partStartNs = *current * 100;
    if (setStop)
        m_partStopNs = *stop * 100;
    return S_OK;
}

HRESULT FilterGraph::GetCurrentPosition(LONGLONG* position)
{
    if (!position)
        return E_POINTER;
    RvfMuxFilter* mux = nullptr;
    {
        std::lock_guard lock(m_routing.mutex);
        mux = m_routing.mux;
    }
    int64_t ns = mux ? mux->PositionNs() : -1;
    // The encoder pads the sound's last frame a little past the source's
    // end; the position stops at the end all the same.
    if (m_durationNs > 0)
        ns = std::min(ns, m_durationNs);
    *position = ns > 0 ? ToTimeFormat(ns) : 0;
    return S_OK;
}

}  // namespace platform
