#include "gst/rvf_file_sink.h"

#include "rvf/file_io.h"
#include "rvf/writer.h"

#include <condition_variable>
#include <mutex>

namespace gstmovlark {

namespace {

// Threads: the location and the opening come from the application before
// streaming; the writing and the end from the streaming thread; the stop
// after streaming has stopped. The mutex guards only the hold.
struct SinkState {
    std::string location;
    bool replace = true;
    rvf::BufferedFile file;
    bool whole = false;  // the element before marked the file's end
    bool inPlace = false;

    std::mutex mutex;
    std::condition_variable changed;
    bool playing = false;
    bool flushing = false;
};

}  // namespace

// A plain element, not a base sink: the file comes whole at the end, so
// there is nothing to preroll on, and a base sink would hold the element
// before it in its preroll while paused.
struct RvfFileSink {
    GstElement parent;
    GstPad* sinkPad;
    SinkState* state;
};

struct RvfFileSinkClass {
    GstElementClass parent;
};

namespace {

G_DEFINE_TYPE(RvfFileSink, rvf_file_sink, GST_TYPE_ELEMENT)

enum { PROP_0, PROP_LOCATION, PROP_REPLACE };

GstStaticPadTemplate kSinkTemplate = GST_STATIC_PAD_TEMPLATE("sink", GST_PAD_SINK, GST_PAD_ALWAYS, GST_STATIC_CAPS_ANY);

SinkState& StateOf(gpointer sink) { return *reinterpret_cast<RvfFileSink*>(sink)->state; }

bool Open(SinkState& s, std::string* message)
{
    if (s.file.IsOpen())
        return true;
    s.inPlace = false;
    s.whole = false;
    if (const rvf::Status target = rvf::Writer::CheckTarget(s.location); !target) {
        *message = target.message;
        return false;
    }
    if (!s.file.CreateBeside(s.location)) {
        *message = rvf::DescribeFileError("Could not create", s.location, s.file.LastError());
        return false;
    }
    return true;
}

// While paused nothing is written. False when the element goes down.
bool WaitUntilPlaying(SinkState& s)
{
    std::unique_lock lock(s.mutex);
    s.changed.wait(lock, [&] { return s.playing || s.flushing; });
    return !s.flushing;
}

GstFlowReturn Chain(GstPad*, GstObject* parent, GstBuffer* buffer)
{
    SinkState& s = StateOf(parent);
    GstFlowReturn result = GST_FLOW_OK;
    std::string message;
    GstMapInfo map;
    if (gst_buffer_get_size(buffer) == 0) {
        // a gap for sinks that preroll, or the end of the file
        s.whole = s.whole || GST_BUFFER_FLAG_IS_SET(buffer, GST_BUFFER_FLAG_MARKER);
    } else if (!WaitUntilPlaying(s)) {
        result = GST_FLOW_FLUSHING;
    } else if (!Open(s, &message)) {
        GST_ELEMENT_ERROR(parent, RESOURCE, OPEN_WRITE, ("%s", message.c_str()), (nullptr));
        result = GST_FLOW_ERROR;
    } else if (!gst_buffer_map(buffer, &map, GST_MAP_READ)) {
        result = GST_FLOW_ERROR;
    } else {
        const bool written = s.file.Write(map.data, map.size);
        gst_buffer_unmap(buffer, &map);
        if (!written) {
            message = rvf::DescribeFileError("Could not write", s.location, s.file.LastError());
            GST_ELEMENT_ERROR(parent, RESOURCE, WRITE, ("%s", message.c_str()), (nullptr));
            result = GST_FLOW_ERROR;
        }
    }
    gst_buffer_unref(buffer);
    return result;
}

// The stream is whole: the file goes in place, and only then is its end
// told, first to the application, then as the sink's end of stream.
bool PutInPlace(GstElement* sink)
{
    SinkState& s = StateOf(sink);
    if (!WaitUntilPlaying(s))
        return false;
    std::string message;
    if (!s.file.IsOpen() || !s.whole)
        message = "The file \"" + s.location + "\" was not finished.";
    else if (!s.file.Sync() || !s.file.Close())
        message = rvf::DescribeFileError("Could not write", s.location, s.file.LastError());
    else if (!s.file.PutInPlace(s.location, s.replace))
        message = rvf::DescribeFileError("Could not put the finished file in place at", s.location,
                                         s.file.LastError());
    if (!message.empty()) {
        s.file.Discard();
        GST_ELEMENT_ERROR(sink, RESOURCE, WRITE, ("%s", message.c_str()), (nullptr));
        return false;
    }
    rvf::SyncFolder(rvf::FolderOf(s.location));
    s.inPlace = true;
    gst_element_post_message(sink, gst_message_new_application(GST_OBJECT(sink),
                                                               gst_structure_new_empty(kFileInPlaceMessage)));
    return true;
}

gboolean Event(GstPad* pad, GstObject* parent, GstEvent* event)
{
    if (GST_EVENT_TYPE(event) != GST_EVENT_EOS)
        return gst_pad_event_default(pad, parent, event);
    const guint32 seqnum = gst_event_get_seqnum(event);
    gst_event_unref(event);
    if (!PutInPlace(GST_ELEMENT(parent)))
        return FALSE;
    GstMessage* eos = gst_message_new_eos(parent);
    gst_message_set_seqnum(eos, seqnum);
    gst_element_post_message(GST_ELEMENT(parent), eos);
    return TRUE;
}

// Says where it writes, so that the element before it can name the file.
gboolean Query(GstPad* pad, GstObject* parent, GstQuery* query)
{
    if (GST_QUERY_TYPE(query) != GST_QUERY_URI)
        return gst_pad_query_default(pad, parent, query);
    SinkState& s = StateOf(parent);
    gchar* uri = s.location.empty() ? nullptr : gst_filename_to_uri(s.location.c_str(), nullptr);
    if (!uri)
        return FALSE;
    gst_query_set_uri(query, uri);
    g_free(uri);
    return TRUE;
}

// An event sent to the element, as a seek to its pipeline is: one for
// upstream goes out of the sink pad, as a base sink's does.
gboolean SendEvent(GstElement* element, GstEvent* event)
{
    if (static_cast<unsigned>(GST_EVENT_TYPE(event)) & GST_EVENT_TYPE_UPSTREAM)
        return gst_pad_push_event(reinterpret_cast<RvfFileSink*>(element)->sinkPad, event);
    return GST_ELEMENT_CLASS(rvf_file_sink_parent_class)->send_event(element, event);
}

void SetPlaying(SinkState& s, bool playing, bool flushing)
{
    std::lock_guard lock(s.mutex);
    s.playing = playing;
    s.flushing = flushing;
    s.changed.notify_all();
}

GstStateChangeReturn ChangeState(GstElement* element, GstStateChange transition)
{
    SinkState& s = StateOf(element);
    switch (transition) {
    case GST_STATE_CHANGE_READY_TO_PAUSED:
    case GST_STATE_CHANGE_PLAYING_TO_PAUSED:
        SetPlaying(s, false, false);
        break;
    case GST_STATE_CHANGE_PAUSED_TO_PLAYING:
        SetPlaying(s, true, false);
        break;
    case GST_STATE_CHANGE_PAUSED_TO_READY:
        SetPlaying(s, false, true);
        break;
    default:
        break;
    }
    const GstStateChangeReturn result =
        GST_ELEMENT_CLASS(rvf_file_sink_parent_class)->change_state(element, transition);
    // A file that was not put in place is given up.
    if (transition == GST_STATE_CHANGE_PAUSED_TO_READY) {
        if (!s.inPlace)
            s.file.Discard();
        s.inPlace = false;
    }
    return result;
}

void SetProperty(GObject* object, guint id, const GValue* value, GParamSpec* pspec)
{
    SinkState& s = StateOf(object);
    switch (id) {
    case PROP_LOCATION: {
        const gchar* location = g_value_get_string(value);
        s.location = location ? location : "";
        break;
    }
    case PROP_REPLACE:
        s.replace = g_value_get_boolean(value);
        break;
    default:
        G_OBJECT_WARN_INVALID_PROPERTY_ID(object, id, pspec);
    }
}

void GetProperty(GObject* object, guint id, GValue* value, GParamSpec* pspec)
{
    SinkState& s = StateOf(object);
    switch (id) {
    case PROP_LOCATION:
        g_value_set_string(value, s.location.c_str());
        break;
    case PROP_REPLACE:
        g_value_set_boolean(value, s.replace);
        break;
    default:
        G_OBJECT_WARN_INVALID_PROPERTY_ID(object, id, pspec);
    }
}

void Finalize(GObject* object)
{
    SinkState* s = reinterpret_cast<RvfFileSink*>(object)->state;
    if (!s->inPlace)
        s->file.Discard();
    delete s;
    G_OBJECT_CLASS(rvf_file_sink_parent_class)->finalize(object);
}

void rvf_file_sink_class_init(RvfFileSinkClass* klass)
{
    GObjectClass* object = G_OBJECT_CLASS(klass);
    object->set_property = SetProperty;
    object->get_property = GetProperty;
    object->finalize = Finalize;
    const auto flags = static_cast<GParamFlags>(G_PARAM_READWRITE | G_PARAM_STATIC_STRINGS | GST_PARAM_MUTABLE_READY);
    g_object_class_install_property(object, PROP_LOCATION,
                                    g_param_spec_string("location", "Location", "The file to write", nullptr, flags));
    g_object_class_install_property(
        object, PROP_REPLACE,
        g_param_spec_boolean("replace", "Replace",
                             "Whether the finished file replaces one that is there; when not, such a file stays and "
                             "the end fails",
                             TRUE, flags));

    GstElementClass* element = GST_ELEMENT_CLASS(klass);
    gst_element_class_add_static_pad_template(element, &kSinkTemplate);
    gst_element_class_set_static_metadata(
        element, "Safe file sink", "Sink/File",
        "Writes to a temporary file beside the location and puts it in place only when the stream ends whole",
        "Movlark Converter");
    element->change_state = ChangeState;
    element->send_event = SendEvent;
}

void rvf_file_sink_init(RvfFileSink* self)
{
    self->state = new SinkState;
    self->sinkPad = gst_pad_new_from_static_template(&kSinkTemplate, "sink");
    gst_pad_set_chain_function(self->sinkPad, Chain);
    gst_pad_set_event_function(self->sinkPad, Event);
    gst_pad_set_query_function(self->sinkPad, Query);
    gst_element_add_pad(GST_ELEMENT(self), self->sinkPad);
    GST_OBJECT_FLAG_SET(self, GST_ELEMENT_FLAG_SINK);
}

}  // namespace

GType RvfFileSinkGetType() { return rvf_file_sink_get_type(); }

bool RvfFileSinkOpen(GstElement* sink, std::string* message) { return Open(StateOf(sink), message); }

}  // namespace gstmovlark
