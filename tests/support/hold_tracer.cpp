// The "movlarkhold" tracer: holds every graph of a process at a moment of its
// media, so that a test acts on a run that is known to be under way however
// fast the build converts. While a graph plays, no stream of it pushes a
// buffer at or past that moment until the hold is released; what came
// before flows on.
//
// A graph that is told to pause, stop or shut down is not held: its held
// streams go on at once, so that the pause can settle (its sinks wait for a
// buffer) and a cancel or close ends the run as it would without the hold.
// Played again, the graph is held again until the hold is released. Told
// to ("through-stop"), the hold keeps its streams held whatever the graph
// is told, until it is released: a streaming thread that does not come
// back, as one stuck in its element, which no stop or shutdown can end.
//
// Loaded two ways. In a test program the test loads this module and makes
// the tracer itself, then arms it through its "at-ms" property (see
// tests/support/graph_hold.h). In a program the test starts, GST_TRACERS
// names it with its settings, e.g. movlarkhold(at-ms=1500,folder=/tmp/x)
// (and through-stop=true when asked):
// it then writes `held` in that folder when a stream first waits, and the
// hold ends when `release` appears there.
//
// Built without sanitizers: the framework's plugin scanner, which is not,
// loads it too.

// The name the framework's plugin description records as the source.
#define PACKAGE "movlark-tests"

#include <gst/gst.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <string>

namespace {

using namespace std::chrono_literals;

// How often a waiting stream looks again at its graph's state, its pad and
// the release file.
constexpr auto kLookInterval = 2ms;
// A hold nobody releases gives up, so that a failed test ends instead of
// hanging; it is well past any test's own wait.
constexpr auto kGiveUpAfter = 90s;

struct HoldState {
    std::mutex mutex;
    std::condition_variable changed;
    std::atomic<bool> armed{false};  // read without the lock on every push
    GstClockTime at = GST_CLOCK_TIME_NONE;
    unsigned waiting = 0;
    bool told = false;   // the held file is written for this arming
    std::string folder;  // where the files are; empty in a test program
    bool throughStop = false;  // held streams stay held whatever the graph is told
};

}  // namespace

struct MovlarkHoldTracer {
    GstTracer parent;
    HoldState* state;
};

struct MovlarkHoldTracerClass {
    GstTracerClass parentClass;
};

#define MOVLARK_HOLD_TRACER(object) (reinterpret_cast<MovlarkHoldTracer*>(object))

G_DEFINE_TYPE(MovlarkHoldTracer, movlark_hold_tracer, GST_TYPE_TRACER)

namespace {

enum Property { kPropertyNone, kPropertyAtMs, kPropertyWaiting, kPropertyThroughStop };

void Arm(HoldState& state, gint64 atMs)
{
    std::lock_guard lock(state.mutex);
    state.at = atMs >= 0 ? static_cast<GstClockTime>(atMs) * GST_MSECOND : GST_CLOCK_TIME_NONE;
    state.armed = atMs >= 0;
    state.told = false;
    state.changed.notify_all();
}

bool Exists(const std::string& path)
{
    struct stat info {};
    return ::stat(path.c_str(), &info) == 0;
}

void Touch(const std::string& path)
{
    const int fd = ::open(path.c_str(), O_CREAT | O_WRONLY | O_CLOEXEC, 0644);
    if (fd >= 0)
        ::close(fd);
}

// The buffer's place in its stream from the stream's start, whatever the
// container counts from; none for data without times.
GstClockTime RunningTime(GstPad* pad, GstBuffer* buffer)
{
    GstClockTime time = GST_BUFFER_PTS_IS_VALID(buffer) ? GST_BUFFER_PTS(buffer) : GST_BUFFER_DTS(buffer);
    if (!GST_CLOCK_TIME_IS_VALID(time))
        return GST_CLOCK_TIME_NONE;
    if (GstEvent* event = gst_pad_get_sticky_event(pad, GST_EVENT_SEGMENT, 0)) {
        const GstSegment* segment = nullptr;
        gst_event_parse_segment(event, &segment);
        if (segment->format == GST_FORMAT_TIME)
            time = gst_segment_to_running_time(segment, GST_FORMAT_TIME, time);
        gst_event_unref(event);
    }
    return time;
}

// The outermost bin the pad is in (a reference), or null.
GstElement* GraphOf(GstPad* pad)
{
    GstObject* top = GST_OBJECT(gst_object_ref(pad));
    while (GstObject* parent = gst_object_get_parent(top)) {
        gst_object_unref(top);
        top = parent;
    }
    if (GST_IS_ELEMENT(top))
        return GST_ELEMENT(top);
    gst_object_unref(top);
    return nullptr;
}

bool Plays(GstElement* graph)
{
    GST_OBJECT_LOCK(graph);
    const bool plays = GST_STATE_TARGET(graph) == GST_STATE_PLAYING;
    GST_OBJECT_UNLOCK(graph);
    return plays;
}

bool Flushing(GstPad* pad)
{
    GST_OBJECT_LOCK(pad);
    const bool flushing = GST_PAD_IS_FLUSHING(pad);
    GST_OBJECT_UNLOCK(pad);
    return flushing;
}

void HoldBuffer(MovlarkHoldTracer* tracer, GstPad* pad, GstBuffer* buffer)
{
    HoldState& state = *tracer->state;
    if (!state.armed.load(std::memory_order_relaxed))
        return;
    const GstClockTime time = RunningTime(pad, buffer);
    if (!GST_CLOCK_TIME_IS_VALID(time))
        return;
    {
        std::lock_guard lock(state.mutex);
        if (!state.armed || time < state.at)
            return;
    }
    GstElement* graph = GraphOf(pad);
    if (!graph)
        return;
    const auto giveUp = std::chrono::steady_clock::now() + kGiveUpAfter;
    std::unique_lock lock(state.mutex);
    ++state.waiting;
    while (state.armed && time >= state.at && (state.throughStop || (Plays(graph) && !Flushing(pad)))) {
        if (!state.folder.empty()) {
            if (!state.told)
                Touch(state.folder + "/held");
            if (Exists(state.folder + "/release")) {
                state.armed = false;
                break;
            }
        }
        state.told = true;
        if (std::chrono::steady_clock::now() > giveUp) {
            g_warning("movlarkhold: nobody released the hold at %" GST_TIME_FORMAT, GST_TIME_ARGS(state.at));
            state.armed = false;
            break;
        }
        state.changed.wait_for(lock, kLookInterval);
    }
    --state.waiting;
    lock.unlock();
    gst_object_unref(graph);
}

void OnPadPush(GObject* self, GstClockTime, GstPad* pad, GstBuffer* buffer)
{
    HoldBuffer(MOVLARK_HOLD_TRACER(self), pad, buffer);
}

void OnPadPushList(GObject* self, GstClockTime, GstPad* pad, GstBufferList* list)
{
    if (gst_buffer_list_length(list) > 0)
        HoldBuffer(MOVLARK_HOLD_TRACER(self), pad, gst_buffer_list_get(list, 0));
}

// Settings from GST_TRACERS: at-ms (an integer) and folder.
void ReadParams(MovlarkHoldTracer* tracer)
{
    gchar* params = nullptr;
    g_object_get(tracer, "params", &params, nullptr);
    if (!params)
        return;
    const std::string text = std::string("movlarkhold,") + params;
    g_free(params);
    GstStructure* settings = gst_structure_from_string(text.c_str(), nullptr);
    if (!settings) {
        g_warning("movlarkhold: cannot read the settings '%s'", text.c_str());
        return;
    }
    if (const gchar* folder = gst_structure_get_string(settings, "folder"))
        tracer->state->folder = folder;
    gboolean throughStop = FALSE;
    if (gst_structure_get_boolean(settings, "through-stop", &throughStop))
        tracer->state->throughStop = throughStop;
    gint atMs = -1;
    if (gst_structure_get_int(settings, "at-ms", &atMs))
        Arm(*tracer->state, atMs);
    gst_structure_free(settings);
}

void Constructed(GObject* object)
{
    G_OBJECT_CLASS(movlark_hold_tracer_parent_class)->constructed(object);
    MovlarkHoldTracer* tracer = MOVLARK_HOLD_TRACER(object);
    ReadParams(tracer);
    gst_tracing_register_hook(GST_TRACER(tracer), "pad-push-pre", G_CALLBACK(OnPadPush));
    gst_tracing_register_hook(GST_TRACER(tracer), "pad-push-list-pre", G_CALLBACK(OnPadPushList));
}

void Finalize(GObject* object)
{
    delete MOVLARK_HOLD_TRACER(object)->state;
    G_OBJECT_CLASS(movlark_hold_tracer_parent_class)->finalize(object);
}

void SetProperty(GObject* object, guint id, const GValue* value, GParamSpec* pspec)
{
    HoldState& state = *MOVLARK_HOLD_TRACER(object)->state;
    if (id == kPropertyAtMs) {
        Arm(state, g_value_get_int64(value));
    } else if (id == kPropertyThroughStop) {
        std::lock_guard lock(state.mutex);
        state.throughStop = g_value_get_boolean(value);
        state.changed.notify_all();
    } else {
        G_OBJECT_WARN_INVALID_PROPERTY_ID(object, id, pspec);
    }
}

void GetProperty(GObject* object, guint id, GValue* value, GParamSpec* pspec)
{
    HoldState& state = *MOVLARK_HOLD_TRACER(object)->state;
    std::lock_guard lock(state.mutex);
    if (id == kPropertyAtMs)
        g_value_set_int64(value, state.armed ? static_cast<gint64>(state.at / GST_MSECOND) : -1);
    else if (id == kPropertyWaiting)
        g_value_set_uint(value, state.waiting);
    else if (id == kPropertyThroughStop)
        g_value_set_boolean(value, state.throughStop);
    else
        G_OBJECT_WARN_INVALID_PROPERTY_ID(object, id, pspec);
}

gboolean PluginInit(GstPlugin* plugin)
{
    return gst_tracer_register(plugin, "movlarkhold", movlark_hold_tracer_get_type());
}

}  // namespace

static void movlark_hold_tracer_class_init(MovlarkHoldTracerClass* klass)
{
    GObjectClass* objectClass = G_OBJECT_CLASS(klass);
    objectClass->constructed = Constructed;
    objectClass->finalize = Finalize;
    objectClass->set_property = SetProperty;
    objectClass->get_property = GetProperty;
    const auto flags = static_cast<GParamFlags>(G_PARAM_STATIC_STRINGS);
    g_object_class_install_property(
        objectClass, kPropertyAtMs,
        g_param_spec_int64("at-ms", "At", "Milliseconds of media from which streams are held; -1: not held", -1,
                           G_MAXINT64 / 1000000, -1, static_cast<GParamFlags>(flags | G_PARAM_READWRITE)));
    g_object_class_install_property(
        objectClass, kPropertyWaiting,
        g_param_spec_uint("waiting", "Waiting", "Streams that wait at the hold now", 0, G_MAXUINT, 0,
                          static_cast<GParamFlags>(flags | G_PARAM_READABLE)));
    g_object_class_install_property(
        objectClass, kPropertyThroughStop,
        g_param_spec_boolean("through-stop", "Through stop",
                             "Held streams stay held whatever the graph is told, until the hold is released", FALSE,
                             static_cast<GParamFlags>(flags | G_PARAM_READWRITE)));
}

static void movlark_hold_tracer_init(MovlarkHoldTracer* tracer)
{
    tracer->state = new HoldState;
}

GST_PLUGIN_DEFINE(GST_VERSION_MAJOR, GST_VERSION_MINOR, movlarkhold, "Holds graphs for the tests", PluginInit,
                  "1.0", "unknown", "movlark-tests", "Movlark Converter's tests")
