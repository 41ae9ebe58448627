// The filter graph: a pipeline of the media framework that the program
// fills with filters, renders from a source pin and runs.
//
// Threads: every interface call comes from the application thread. The
// framework streams on threads of its own; they reach the graph through the
// bus handler and the decoder's new-stream callbacks, which touch only the
// state guarded below and the event queue.
#pragma once

#include "platform/filters/gst_filter.h"
#include "platform/graph/graph_events.h"
#include "platform/graph/graph_teardown.h"

#include <gst/gst.h>

#include <atomic>
#include <condition_variable>
#include <mutex>
#include <string>
#include <vector>

namespace platform {

class RvfMuxFilter;
class LameFilter;

class FilterGraph final
    : public ComObject<IGraphBuilder, IMediaControl, IMediaEventEx, IMediaSeeking, IGraphTeardown> {
public:
    static HRESULT Create(REFIID riid, void** ppv);

    HRESULT QueryInterface(REFIID riid, void** ppv) override;

    // IGraphBuilder
    HRESULT AddFilter(IBaseFilter* filter, const char* name) override;
    HRESULT RemoveFilter(IBaseFilter* filter) override;
    HRESULT EnumFilters(IEnumFilters** filters) override;
    HRESULT AddSourceFilter(const char* fileName, const char* filterName, IBaseFilter** filter) override;
    HRESULT Render(IPin* pin) override;

    // IMediaControl
    HRESULT Run() override;
    HRESULT Stop() override;

    // IMediaEventEx
    HRESULT GetEvent(long* eventCode, LONG_PTR* param1, LONG_PTR* param2, long timeoutMs) override;
    HRESULT FreeEventParams(long eventCode, LONG_PTR param1, LONG_PTR param2) override;
    HRESULT SetNotifyWindow(OAHWND window, long message, LONG_PTR instanceData) override;
    HRESULT SetNotifyFlags(long flags) override;

    // IMediaSeeking
    HRESULT SetTimeFormat(const GUID* format) override;
    HRESULT GetDuration(LONGLONG* duration) override;
    HRESULT GetCurrentPosition(LONGLONG* position) override;
    HRESULT SetPositions(LONGLONG* current, DWORD currentFlags, LONGLONG* stop, DWORD stopFlags) override;

    // IGraphTeardown
    HRESULT TearDownInBackground() override;

private:
    FilterGraph();
    ~FilterGraph() override;
    void LastReleased() override;

    static GstBusSyncReply OnBusMessage(GstBus* bus, GstMessage* message, gpointer self);
    static void OnNewStream(GstElement* decoder, GstPad* pad, gpointer self);
    static void OnUndecodableStream(GstElement* decoder, GstPad* pad, GstCaps* caps, gpointer self);
    static gint OnChoosingElement(GstElement* decoder, GstPad* pad, GstCaps* caps, GstElementFactory* factory,
                                  gpointer self);
    static void OnElementChosen(GstBin* decoder, GstElement* element, gpointer self);
    static gboolean OnContinuing(GstElement* decoder, GstPad* pad, GstCaps* caps, gpointer self);
    void RouteStream(GstPad* pad);
    static void OnAllStreamsKnown(GstElement* decoder, gpointer self);
    void RouteSound(GstPad* pad);
    // An MP3 source's sound (in sound_route.cpp): its first frames decide
    // whether it goes to the writer as it is or through the encoder.
    void AwaitMp3(GstPad* pad);
    static GstPadProbeReturn OnMp3Data(GstPad* pad, GstPadProbeInfo* info, gpointer wait);
    void RouteMp3(GstPad* pad, bool passThrough);
    bool LinkThroughDecoder(GstPad* pad);
    void Drain(GstPad* pad);
    HRESULT AbandonRender(HRESULT result);
    bool SeekToPart();
    // Every stream routed to the writer has come as far as it.
    bool MuxPrimed() const;
    // Nanoseconds to the current time format.
    LONGLONG ToTimeFormat(int64_t ns) const;

    GstElement* m_pipeline;
    std::vector<ComPtr<IBaseFilter>> m_filters;
    GraphEvents m_events;
    GUID m_timeFormat;
    bool m_renderStarted = false;
    std::atomic<bool> m_tearDownInBackground{false};
    int64_t m_durationNs = -1;  // of the file, once known
    // The part of the file a run covers; -1 for the file's start or end.
    int64_t m_partStartNs = -1;
    int64_t m_partStopNs = -1;

    // What the bus handler tells the application thread. Before the render
    // has settled, errors are the render's; after it, they are events.
    struct BusState {
        std::mutex mutex;
        std::condition_variable changed;
        bool settled = false;
        bool rendered = false;
        bool failed = false;
        int soundUndecided = 0;  // MP3 streams whose route waits for their first frames
    } m_bus;

    // Where the streams went; written by the new-stream callbacks while the
    // graph renders, read once it has settled.
    struct Routing {
        mutable std::mutex mutex;
        RvfMuxFilter* mux = nullptr;
        LameFilter* encoder = nullptr;
        int toMux = 0;
        int notRendered = 0;
        bool soundTaken = false;  // the writer takes one sound stream
        bool streamsKnown = false;
        std::vector<GstPad*> soundCandidates;  // held until every stream is known
        int rateNum = 0;  // the source's picture rate, 0 when unknown
        int rateDen = 1;
        // Picture size of the stream each decoder is being chosen for.
        std::vector<std::pair<GstElementFactory*, std::pair<int, int>>> pictureSizes;
    } m_routing;
};

}  // namespace platform
