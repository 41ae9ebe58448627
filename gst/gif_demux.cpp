#include "gst/gif_demux.h"

#include "gst/gif_blocks.h"

#include <gst/base/gstadapter.h>

#include <atomic>
#include <utility>
#include <vector>

GST_DEBUG_CATEGORY_STATIC(movlark_gif_demux_debug);
#define GST_CAT_DEFAULT movlark_gif_demux_debug

namespace gstmovlark {
namespace {

// The file is held whole; a GIF past this is no animation a player shows
// (a minute of full-screen 720p would not reach it).
constexpr gsize kLargestFile = gsize{256} << 20;

// Threads: the file comes in on the streaming thread of the sink pad; the
// pictures go out on the task of the source pad, which a seek (from the
// application) pauses before it changes where they start; the length is
// asked from any thread; the state changes come from the application
// with streaming stopped.
struct DemuxState {
    GstAdapter* incoming = nullptr;
    bool refused = false;  // too large: the rest of the file is thrown away
    // Once the file is whole, and the task runs.
    GstBuffer* file = nullptr;
    GstMapInfo map{};
    GifLayout layout;
    std::atomic<bool> whole{false};
    std::atomic<gint64> durationNs{-1};
    // The task's place: the next picture, and whether the segment is to
    // go out before it.
    size_t next = 0;
    GstClockTime nextPts = 0;
    bool started = false;  // stream start and caps are out
    bool segmentDue = true;
    GstSegment segment{};
};

}  // namespace

struct MovlarkGifDemux {
    GstElement parent;
    GstPad* sinkPad;
    GstPad* srcPad;
    DemuxState* state;
};

struct MovlarkGifDemuxClass {
    GstElementClass parent;
};

namespace {

G_DEFINE_TYPE(MovlarkGifDemux, movlark_gif_demux, GST_TYPE_ELEMENT)

using GifDemux = MovlarkGifDemux;

GstStaticPadTemplate kSinkTemplate =
    GST_STATIC_PAD_TEMPLATE("sink", GST_PAD_SINK, GST_PAD_ALWAYS, GST_STATIC_CAPS("image/gif"));
GstStaticPadTemplate kSourceTemplate =
    GST_STATIC_PAD_TEMPLATE("src", GST_PAD_SRC, GST_PAD_ALWAYS, GST_STATIC_CAPS("video/x-movlark-gif"));

GifDemux* DemuxOf(GstObject* parent) { return reinterpret_cast<GifDemux*>(parent); }

void Forget(DemuxState& s)
{
    gst_adapter_clear(s.incoming);
    s.refused = false;
    if (s.file) {
        gst_buffer_unmap(s.file, &s.map);
        gst_buffer_unref(s.file);
        s.file = nullptr;
    }
    s.layout = GifLayout{};
    s.whole = false;
    s.durationNs = -1;
    s.next = 0;
    s.nextPts = 0;
    s.started = false;
    s.segmentDue = true;
    gst_segment_init(&s.segment, GST_FORMAT_TIME);
}

GstFlowReturn Chain(GstPad*, GstObject* parent, GstBuffer* buffer)
{
    GifDemux* self = DemuxOf(parent);
    DemuxState& s = *self->state;
    if (s.refused || gst_adapter_available(s.incoming) + gst_buffer_get_size(buffer) > kLargestFile) {
        gst_buffer_unref(buffer);
        if (!std::exchange(s.refused, true))
            GST_ELEMENT_ERROR(self, STREAM, DECODE, ("This GIF file is too large: more than 256 MB."), (nullptr));
        return GST_FLOW_ERROR;
    }
    gst_adapter_push(s.incoming, buffer);
    return GST_FLOW_OK;
}

bool StartStream(GifDemux* self, const GifLayout& layout)
{
    gchar* id = gst_pad_create_stream_id(self->srcPad, GST_ELEMENT(self), nullptr);
    GstEvent* start = gst_event_new_stream_start(id);
    g_free(id);
    gst_event_set_group_id(start, gst_util_group_id_next());
    // The pictures come at the times of their delays, at no fixed rate.
    GstCaps* caps = gst_caps_new_simple(kGifPicturesCaps, "width", G_TYPE_INT, layout.width, "height", G_TYPE_INT,
                                        layout.height, "framerate", GST_TYPE_FRACTION, 0, 1, nullptr);
    return gst_pad_push_event(self->srcPad, start) && gst_pad_push_event(self->srcPad, gst_event_new_caps(caps));
}

GstBuffer* PictureBuffer(const uint8_t* file, const GifLayout& layout, size_t index)
{
    const GifPicture& picture = layout.pictures[index];
    std::vector<uint8_t> bytes = MendedGifPicture(file, picture);
    // The decoder reads the screen and the global colours from the first
    // picture's packet, as from a file's start.
    if (index == 0)
        bytes.insert(bytes.begin(), file, file + layout.headerSize);
    GstBuffer* buffer = gst_buffer_new_memdup(bytes.data(), bytes.size());
    if (index > 0)
        GST_BUFFER_FLAG_SET(buffer, GST_BUFFER_FLAG_DELTA_UNIT);
    return buffer;
}

// One step of the task: the next picture (with what must go before it),
// or the end.
GstFlowReturn PushNext(GifDemux* self)
{
    DemuxState& s = *self->state;
    if (!s.started) {
        if (!StartStream(self, s.layout))
            return GST_FLOW_NOT_LINKED;
        s.started = true;
    }
    if (s.segmentDue) {
        if (!gst_pad_push_event(self->srcPad, gst_event_new_segment(&s.segment)))
            return GST_FLOW_NOT_LINKED;
        s.segmentDue = false;
    }
    const std::vector<GifPicture>& pictures = s.layout.pictures;
    const bool past = GST_CLOCK_TIME_IS_VALID(s.segment.stop) && s.nextPts >= s.segment.stop;
    if (s.next >= pictures.size() || past)
        return GST_FLOW_EOS;
    const bool animated = pictures.size() > 1;
    const size_t index = s.next++;
    const GstClockTime pts = s.nextPts;
    const GstClockTime shown = static_cast<GstClockTime>(GifShowNs(pictures[index].delayCs));
    s.nextPts += shown;
    // Pictures before a seek's start are decoded all the same: each is
    // drawn over the ones before. The decoder drops them after.
    GstBuffer* buffer = PictureBuffer(s.map.data, s.layout, index);
    GST_BUFFER_PTS(buffer) = pts;
    if (animated)
        GST_BUFFER_DURATION(buffer) = shown;
    GstFlowReturn result = gst_pad_push(self->srcPad, buffer);
    if (animated && result == GST_FLOW_OK && index + 1 == pictures.size()) {
        // The writer shows the last picture as long as the one before
        // it; shown again halfway through its own delay, it lasts that
        // delay whatever came before.
        GstBuffer* again = gst_buffer_new();
        GST_BUFFER_PTS(again) = pts + shown / 2;
        GST_BUFFER_DURATION(again) = shown - shown / 2;
        GST_BUFFER_FLAG_SET(again, GST_BUFFER_FLAG_DELTA_UNIT);
        result = gst_pad_push(self->srcPad, again);
    }
    return result;
}

void Loop(gpointer element)
{
    auto* self = static_cast<GifDemux*>(element);
    const GstFlowReturn result = PushNext(self);
    if (result == GST_FLOW_OK)
        return;
    gst_pad_pause_task(self->srcPad);
    if (result == GST_FLOW_FLUSHING)
        return;
    if (result < GST_FLOW_EOS)
        GST_ELEMENT_FLOW_ERROR(self, result);
    gst_pad_push_event(self->srcPad, gst_event_new_eos());
}

// The whole file is here: false when it holds no picture, which is said.
bool TakeWholeFile(GifDemux* self)
{
    DemuxState& s = *self->state;
    const gsize size = gst_adapter_available(s.incoming);
    s.file = size > 0 ? gst_adapter_take_buffer(s.incoming, size) : nullptr;
    if (s.file && !gst_buffer_map(s.file, &s.map, GST_MAP_READ)) {
        gst_buffer_unref(s.file);
        s.file = nullptr;
    }
    if (s.file)
        s.layout = ReadGifLayout(s.map.data, s.map.size);
    if (s.layout.pictures.empty()) {
        GST_ELEMENT_ERROR(self, STREAM, DECODE, ("This GIF file holds no picture that could be read."),
                          ("%s", s.layout.isGif ? "no image descriptor" : "no GIF signature"));
        return false;
    }
    if (s.layout.damaged)
        GST_WARNING_OBJECT(self, "the file is damaged or cut after %zu pictures", s.layout.pictures.size());
    if (s.layout.pictures.size() > 1) {
        gint64 totalNs = 0;
        for (const GifPicture& picture : s.layout.pictures)
            totalNs += GifShowNs(picture.delayCs);
        s.durationNs = totalNs;
        s.segment.duration = static_cast<guint64>(totalNs);
    }
    s.whole = true;
    return true;
}

gboolean SinkEvent(GstPad* pad, GstObject* parent, GstEvent* event)
{
    GifDemux* self = DemuxOf(parent);
    switch (GST_EVENT_TYPE(event)) {
    case GST_EVENT_EOS:
        // The whole file is here: the task hands its pictures on, then the
        // end.
        if (!self->state->refused && TakeWholeFile(self)) {
            gst_event_unref(event);
            return gst_pad_start_task(self->srcPad, Loop, self, nullptr);
        }
        return gst_pad_push_event(self->srcPad, event);
    case GST_EVENT_CAPS:
    case GST_EVENT_SEGMENT:
    case GST_EVENT_STREAM_START:
        // Of the file's bytes; the pictures get their own.
        gst_event_unref(event);
        return TRUE;
    default:
        return gst_pad_event_default(pad, parent, event);
    }
}

gboolean SourceQuery(GstPad* pad, GstObject* parent, GstQuery* query)
{
    GifDemux* self = DemuxOf(parent);
    switch (GST_QUERY_TYPE(query)) {
    case GST_QUERY_DURATION: {
        GstFormat format;
        gst_query_parse_duration(query, &format, nullptr);
        const gint64 ns = self->state->durationNs;
        if (format != GST_FORMAT_TIME || ns < 0)
            return FALSE;
        gst_query_set_duration(query, GST_FORMAT_TIME, ns);
        return TRUE;
    }
    case GST_QUERY_SEEKING: {
        GstFormat format;
        gst_query_parse_seeking(query, &format, nullptr, nullptr, nullptr);
        const gint64 ns = self->state->durationNs;
        gst_query_set_seeking(query, format, format == GST_FORMAT_TIME && self->state->whole, 0, ns);
        return TRUE;
    }
    default:
        return gst_pad_query_default(pad, parent, query);
    }
}

// A seek starts the pictures from the first again, each drawn over the
// ones before, in a segment from the place asked for: the decoder drops
// what lies before it.
bool Seek(GifDemux* self, GstEvent* event)
{
    DemuxState& s = *self->state;
    gdouble rate = 1.0;
    GstFormat format;
    GstSeekFlags flags;
    GstSeekType startType, stopType;
    gint64 start = 0, stop = 0;
    gst_event_parse_seek(event, &rate, &format, &flags, &startType, &start, &stopType, &stop);
    if (!s.whole || format != GST_FORMAT_TIME || rate != 1.0 || !(flags & GST_SEEK_FLAG_FLUSH))
        return false;
    const guint32 seqnum = gst_event_get_seqnum(event);
    GstEvent* flushStart = gst_event_new_flush_start();
    gst_event_set_seqnum(flushStart, seqnum);
    gst_pad_push_event(self->srcPad, flushStart);
    gst_pad_pause_task(self->srcPad);
    GstSegment segment = s.segment;
    gboolean update = FALSE;
    const bool sought = gst_segment_do_seek(&segment, rate, format, flags, startType, static_cast<guint64>(start),
                                            stopType, static_cast<guint64>(stop), &update);
    if (sought) {
        s.segment = segment;
        s.next = 0;
        s.nextPts = 0;
        s.segmentDue = true;
    }
    GstEvent* flushStop = gst_event_new_flush_stop(TRUE);
    gst_event_set_seqnum(flushStop, seqnum);
    gst_pad_push_event(self->srcPad, flushStop);
    gst_pad_start_task(self->srcPad, Loop, self, nullptr);
    return sought;
}

gboolean SourceEvent(GstPad* pad, GstObject* parent, GstEvent* event)
{
    if (GST_EVENT_TYPE(event) == GST_EVENT_SEEK) {
        const bool sought = Seek(DemuxOf(parent), event);
        gst_event_unref(event);
        return sought;
    }
    return gst_pad_event_default(pad, parent, event);
}

// The task goes with the pad: deactivated, the pad's pushes fail at once
// and the task is joined.
gboolean SourceActivate(GstPad* pad, GstObject*, GstPadMode mode, gboolean active)
{
    if (mode != GST_PAD_MODE_PUSH)
        return FALSE;
    return active ? TRUE : gst_pad_stop_task(pad);
}

GstStateChangeReturn ChangeState(GstElement* element, GstStateChange transition)
{
    const GstStateChangeReturn result =
        GST_ELEMENT_CLASS(movlark_gif_demux_parent_class)->change_state(element, transition);
    if (transition == GST_STATE_CHANGE_PAUSED_TO_READY)
        Forget(*reinterpret_cast<GifDemux*>(element)->state);
    return result;
}

void Finalize(GObject* object)
{
    DemuxState* s = reinterpret_cast<GifDemux*>(object)->state;
    Forget(*s);
    g_object_unref(s->incoming);
    delete s;
    G_OBJECT_CLASS(movlark_gif_demux_parent_class)->finalize(object);
}

void movlark_gif_demux_class_init(MovlarkGifDemuxClass* klass)
{
    G_OBJECT_CLASS(klass)->finalize = Finalize;
    GstElementClass* element = GST_ELEMENT_CLASS(klass);
    gst_element_class_add_static_pad_template(element, &kSinkTemplate);
    gst_element_class_add_static_pad_template(element, &kSourceTemplate);
    gst_element_class_set_static_metadata(element, "Movlark GIF demultiplexer", "Codec/Demuxer",
                                          "The pictures of an animated GIF, each once, timed by its delays",
                                          "Movlark Converter");
    element->change_state = ChangeState;
}

void movlark_gif_demux_init(GifDemux* self)
{
    self->state = new DemuxState;
    self->state->incoming = gst_adapter_new();
    gst_segment_init(&self->state->segment, GST_FORMAT_TIME);
    self->sinkPad = gst_pad_new_from_static_template(&kSinkTemplate, "sink");
    gst_pad_set_chain_function(self->sinkPad, Chain);
    gst_pad_set_event_function(self->sinkPad, SinkEvent);
    gst_element_add_pad(GST_ELEMENT(self), self->sinkPad);
    self->srcPad = gst_pad_new_from_static_template(&kSourceTemplate, "src");
    gst_pad_set_query_function(self->srcPad, SourceQuery);
    gst_pad_set_event_function(self->srcPad, SourceEvent);
    gst_pad_set_activatemode_function(self->srcPad, SourceActivate);
    gst_pad_use_fixed_caps(self->srcPad);
    gst_element_add_pad(GST_ELEMENT(self), self->srcPad);
}

}  // namespace

bool RegisterGifDemux(GstPlugin* plugin, guint rank)
{
    GST_DEBUG_CATEGORY_INIT(movlark_gif_demux_debug, kGifDemuxName, 0, "our GIF demultiplexer");
    return gst_element_register(plugin, kGifDemuxName, rank, movlark_gif_demux_get_type());
}

}  // namespace gstmovlark
