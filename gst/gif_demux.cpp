#include "gst/gif_demux.h"

#include "gst/gif_blocks.h"

#include <gst/base/gstadapter.h>

#include <atomic>
#include <utility>
#include <vector>
#include <string>

GST_DEBUG_CATEGORY_STATIC(movlark_gif_demux_debug);
#define GST_CAT_DEFAULT movlark_gif_demux_debug

namespace gstmovlark {
namespace {

// The file is held whole; a GIF past this is no animation a player shows
// (a minute of full-screen 720p would not reach it).
constexpr gsize kLargestFile = gsize{256} << 20;

// Threads: the file comes in and the pictures go out on the streaming
// thread of the sink pad; the length is asked from any thread; the state
// changes come from the application with streaming stopped.
struct DemuxState {
    GstAdapter* file = nullptr;
    bool refused = false;  // too large: the rest of the file is thrown away
    std::atomic<gint64> durationNs{-1};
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
    gst_adapter_clear(s.file);
    s.refused = false;
    s.durationNs = -1;
}

GstFlowReturn Chain(GstPad*, GstObject* parent, GstBuffer* buffer)
{
    GifDemux* self = DemuxOf(parent);
    DemuxState& s = *self->state;
    if (s.refused || gst_adapter_available(s.file) + gst_buffer_get_size(buffer) > kLargestFile) {
        gst_buffer_unref(buffer);
        if (!std::exchange(s.refused, true))
            GST_ELEMENT_ERROR(self, STREAM, DECODE, ("This GIF file is too large: more than 256 MB."), (nullptr));
        return GST_FLOW_ERROR;
    }
    gst_adapter_push(s.file, buffer);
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
    GstSegment segment;
    gst_segment_init(&segment, GST_FORMAT_TIME);
    return gst_pad_push_event(self->srcPad, start) && gst_pad_push_event(self->srcPad, gst_event_new_caps(caps)) &&
           gst_pad_push_event(self->srcPad, gst_event_new_segment(&segment));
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

GstFlowReturn PushPictures(GifDemux* self)
{
    DemuxState& s = *self->state;
    const gsize size = gst_adapter_available(s.file);
    GstBuffer* whole = gst_adapter_take_buffer(s.file, size);
    GstMapInfo map;
    if (!whole || !gst_buffer_map(whole, &map, GST_MAP_READ)) {
        if (whole)
            gst_buffer_unref(whole);
        GST_ELEMENT_ERROR(self, STREAM, DECODE, ("This GIF file holds no picture that could be read."), (nullptr));
        return GST_FLOW_ERROR;
    }
    const GifLayout layout = ReadGifLayout(map.data, map.size);
    GstFlowReturn result = GST_FLOW_OK;
    if (layout.pictures.empty()) {
        GST_ELEMENT_ERROR(self, STREAM, DECODE, ("This GIF file holds no picture that could be read."),
                          ("%s", layout.isGif ? "no image descriptor" : "no GIF signature"));
        result = GST_FLOW_ERROR;
    }
    if (layout.damaged)
        GST_WARNING_OBJECT(self, "the file is damaged or cut after %zu pictures", layout.pictures.size());
    const bool animated = layout.pictures.size() > 1;
    if (animated) {
        gint64 totalNs = 0;
        for (const GifPicture& picture : layout.pictures)
            totalNs += GifShowNs(picture.delayCs);
        s.durationNs = totalNs;
    }
    if (result == GST_FLOW_OK && !StartStream(self, layout))
        result = GST_FLOW_NOT_LINKED;
    GstClockTime pts = 0;
    for (size_t i = 0; result == GST_FLOW_OK && i < layout.pictures.size(); ++i) {
        GstBuffer* buffer = PictureBuffer(map.data, layout, i);
        const GstClockTime shown = static_cast<GstClockTime>(GifShowNs(layout.pictures[i].delayCs));
        GST_BUFFER_PTS(buffer) = pts;
        if (animated)
            GST_BUFFER_DURATION(buffer) = shown;
        result = gst_pad_push(self->srcPad, buffer);
        if (animated && result == GST_FLOW_OK && i + 1 == layout.pictures.size()) {
            // The writer shows the last picture as long as the one before
            // it; shown again halfway through its own delay, it lasts that
            // delay whatever came before.
            GstBuffer* again = gst_buffer_new();
            GST_BUFFER_PTS(again) = pts + shown / 2;
            GST_BUFFER_DURATION(again) = shown - shown / 2;
            GST_BUFFER_FLAG_SET(again, GST_BUFFER_FLAG_DELTA_UNIT);
            result = gst_pad_push(self->srcPad, again);
        }
        pts += shown;
    }
    gst_buffer_unmap(whole, &map);
    gst_buffer_unref(whole);
    return result;
}

gboolean SinkEvent(GstPad* pad, GstObject* parent, GstEvent* event)
{
    GifDemux* self = DemuxOf(parent);
    switch (GST_EVENT_TYPE(event)) {
    case GST_EVENT_EOS: {
        // The whole file is here: its pictures go on, then the end.
        const GstFlowReturn pushed = PushPictures(self);
        if (pushed == GST_FLOW_FLUSHING) {
            gst_event_unref(event);
            return TRUE;
        }
        if (pushed < GST_FLOW_EOS && pushed != GST_FLOW_ERROR)
            GST_ELEMENT_FLOW_ERROR(self, pushed);
        return gst_pad_push_event(self->srcPad, event);
    }
    case GST_EVENT_FLUSH_STOP:
        Forget(*self->state);
        return gst_pad_push_event(self->srcPad, event);
    case GST_EVENT_FLUSH_START:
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
        gst_query_set_seeking(query, format, FALSE, 0, -1);
        return TRUE;
    }
    default:
        return gst_pad_query_default(pad, parent, query);
    }
}

gboolean SourceEvent(GstPad* pad, GstObject* parent, GstEvent* event)
{
    // Each picture is drawn over the ones before: there is no starting
    // anywhere but at the first.
    if (GST_EVENT_TYPE(event) == GST_EVENT_SEEK) {
        gst_event_unref(event);
        return FALSE;
    }
    return gst_pad_event_default(pad, parent, event);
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
    g_object_unref(s->file);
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
    self->state->file = gst_adapter_new();
    self->sinkPad = gst_pad_new_from_static_template(&kSinkTemplate, "sink");
    gst_pad_set_chain_function(self->sinkPad, Chain);
    gst_pad_set_event_function(self->sinkPad, SinkEvent);
    gst_element_add_pad(GST_ELEMENT(self), self->sinkPad);
    self->srcPad = gst_pad_new_from_static_template(&kSourceTemplate, "src");
    gst_pad_set_query_function(self->srcPad, SourceQuery);
    gst_pad_set_event_function(self->srcPad, SourceEvent);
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
