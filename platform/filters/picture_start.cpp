#include "platform/filters/picture_start.h"

#include <gst/base/gstaggregator.h>

#include <algorithm>
#include <mutex>

namespace platform {

class PictureStart {
public:
    PictureStart(GstElement* queue, GstPad* encoderOutput)
    {
        GstPad* waiting = gst_element_get_static_pad(queue, "src");
        g_weak_ref_init(&m_queue, queue);
        g_weak_ref_init(&m_pictures, nullptr);
        g_weak_ref_init(&m_waiting, waiting);
        g_weak_ref_init(&m_output, encoderOutput);
        gst_object_unref(waiting);
    }
    ~PictureStart()
    {
        g_weak_ref_clear(&m_queue);
        g_weak_ref_clear(&m_pictures);
        g_weak_ref_clear(&m_waiting);
        g_weak_ref_clear(&m_output);
    }
    PictureStart(const PictureStart&) = delete;
    PictureStart& operator=(const PictureStart&) = delete;

    mutable std::mutex mutex;
    GstClockTime first = GST_CLOCK_TIME_NONE;
    bool looked = false;   // the sound found the writer's picture input
    bool settled = false;  // known, or no longer waited for
    bool released = false; // the sound's hold is gone
    gulong hold = 0;

    guint64 queueTime = 0;  // the queue's own limits, while the sound waits
    guint queueBytes = 0;
    guint queueBuffers = 0;

    GstElement* Queue() { return GST_ELEMENT(g_weak_ref_get(&m_queue)); }
    GstPad* Waiting() { return GST_PAD(g_weak_ref_get(&m_waiting)); }
    GstPad* Pictures() { return GST_PAD(g_weak_ref_get(&m_pictures)); }
    void SetPictures(GstPad* pad) { g_weak_ref_set(&m_pictures, pad); }
    GstPad* Output() { return GST_PAD(g_weak_ref_get(&m_output)); }

private:
    GWeakRef m_queue;
    GWeakRef m_pictures;
    GWeakRef m_waiting;
    GWeakRef m_output;
};

namespace {

using Shared = std::shared_ptr<PictureStart>;

void DeleteShared(gpointer data) { delete static_cast<Shared*>(data); }

// Under the lock: no more waiting. The caller lifts the hold (`*lift`)
// after letting go of the lock.
void Settle(PictureStart& start, gulong* lift)
{
    start.settled = true;
    if (start.looked && !start.released) {
        start.released = true;
        *lift = start.hold;
    }
}

// While the sound waits, its queue takes in more than it otherwise would:
// a source's pictures often come only behind a second or two of its sound.
constexpr guint64 kWaitingQueueTime = 10 * GST_SECOND;

void RestoreQueue(PictureStart& start)
{
    if (GstElement* queue = start.Queue()) {
        g_object_set(queue, "max-size-time", start.queueTime, "max-size-bytes", start.queueBytes, "max-size-buffers",
                     start.queueBuffers, nullptr);
        gst_object_unref(queue);
    }
}

void Lift(PictureStart& start, gulong hold)
{
    if (hold == 0)
        return;
    RestoreQueue(start);
    if (GstPad* waiting = start.Waiting()) {
        gst_pad_remove_probe(waiting, hold);
        gst_object_unref(waiting);
    }
}

// Under the lock: the pictures ended before any came.
void NoticeEnd(PictureStart& start)
{
    GstPad* pictures = start.Pictures();
    if (!pictures)
        return;
    if (gst_aggregator_pad_is_eos(GST_AGGREGATOR_PAD(pictures)))
        start.settled = true;
    gst_object_unref(pictures);
}

// On the writer's picture input, in the pictures' streaming thread: the
// pictures end without one (the writer tells of the first that comes).
GstPadProbeReturn OnPicturesEnd(GstPad*, GstPadProbeInfo* info, gpointer data)
{
    if (GST_EVENT_TYPE(GST_PAD_PROBE_INFO_EVENT(info)) != GST_EVENT_EOS)
        return GST_PAD_PROBE_OK;
    PictureStart& start = **static_cast<Shared*>(data);
    gulong lift = 0;
    {
        std::lock_guard lock(start.mutex);
        Settle(start, &lift);
    }
    Lift(start, lift);
    return GST_PAD_PROBE_REMOVE;
}

// The writer's picture input that `output` feeds beside: none where the
// writer takes no pictures, or where something else takes the sound.
GstPad* PictureInputBeside(GstPad* output)
{
    GstPad* peer = gst_pad_get_peer(output);
    // Into the bins the writer stands in.
    while (peer && GST_IS_GHOST_PAD(peer)) {
        GstPad* target = gst_ghost_pad_get_target(GST_GHOST_PAD(peer));
        gst_object_unref(peer);
        peer = target;
    }
    if (!peer)
        return nullptr;
    GstElement* writer = gst_pad_get_parent_element(peer);
    gst_object_unref(peer);
    if (!writer)
        return nullptr;
    GstPad* pictures = GST_IS_AGGREGATOR(writer) ? gst_element_get_static_pad(writer, "video") : nullptr;
    gst_object_unref(writer);
    if (pictures && !GST_IS_AGGREGATOR_PAD(pictures)) {
        gst_object_unref(pictures);
        return nullptr;
    }
    return pictures;
}

// The writer notes its first picture as it arrives: told here from the
// pictures' streaming thread.
void OnFirstPicture(GObject* writer, GParamSpec*, gpointer data)
{
    PictureStart& start = **static_cast<Shared*>(data);
    guint64 first = GST_CLOCK_TIME_NONE;
    g_object_get(writer, "first-picture", &first, nullptr);
    if (!GST_CLOCK_TIME_IS_VALID(first))
        return;
    gulong lift = 0;
    {
        std::lock_guard lock(start.mutex);
        if (start.settled)
            return;
        start.first = std::min<GstClockTime>(start.first, first);
        Settle(start, &lift);
    }
    Lift(start, lift);
}

// Under the lock: listens for the writer's own note of its first picture,
// then reads it, so that a picture arriving at any moment is seen: before
// the listening by the reading, after it by the note. (Looking into the
// input's queue instead can miss one behind events the writer has not
// taken yet.) A writer that keeps no such note is not waited for.
void ListenToWriter(const Shared& shared, GstPad* pictures)
{
    PictureStart& start = *shared;
    GstElement* writer = gst_pad_get_parent_element(pictures);
    if (!writer || !g_object_class_find_property(G_OBJECT_GET_CLASS(writer), "first-picture")) {
        start.settled = true;
    } else {
        g_signal_connect_data(writer, "notify::first-picture", G_CALLBACK(&OnFirstPicture), new Shared(shared),
                              [](gpointer data, GClosure*) { DeleteShared(data); }, GConnectFlags{});
        guint64 first = GST_CLOCK_TIME_NONE;
        g_object_get(writer, "first-picture", &first, nullptr);
        if (GST_CLOCK_TIME_IS_VALID(first)) {
            start.first = std::min<GstClockTime>(start.first, first);
            start.settled = true;
        }
    }
    if (writer)
        gst_object_unref(writer);
}

// Under the lock, on the first sound: watches the writer's picture input.
void Look(const Shared& shared)
{
    PictureStart& start = *shared;
    start.looked = true;
    GstPad* output = start.Output();
    GstPad* pictures = output ? PictureInputBeside(output) : nullptr;
    if (output)
        gst_object_unref(output);
    if (!pictures) {
        start.settled = true;
        return;
    }
    start.SetPictures(pictures);
    gst_pad_add_probe(pictures, GST_PAD_PROBE_TYPE_EVENT_DOWNSTREAM, &OnPicturesEnd, new Shared(shared),
                      &DeleteShared);
    ListenToWriter(shared, pictures);
    gst_object_unref(pictures);
    NoticeEnd(start);
}

// At the queue's output, in the sound's streaming thread: a blocking probe,
// which GStreamer itself lifts when the pads flush or stop.
GstPadProbeReturn OnSound(GstPad*, GstPadProbeInfo*, gpointer data)
{
    const Shared& shared = *static_cast<Shared*>(data);
    PictureStart& start = *shared;
    std::lock_guard lock(start.mutex);
    if (!start.looked)
        Look(shared);
    if (start.settled && !start.released) {
        start.released = true;
        RestoreQueue(start);
        return GST_PAD_PROBE_REMOVE;
    }
    return start.settled ? GST_PAD_PROBE_PASS : GST_PAD_PROBE_OK;
}

// The queue is full: the source gives its pictures only behind more sound.
void OnQueueFull(GstElement*, gpointer data)
{
    PictureStart& start = **static_cast<Shared*>(data);
    gulong lift = 0;
    {
        std::lock_guard lock(start.mutex);
        if (start.looked && !start.settled)
            Settle(start, &lift);
    }
    Lift(start, lift);
}

}  // namespace

std::shared_ptr<PictureStart> AwaitPictureStart(GstElement* feedingQueue, GstPad* encoderOutput)
{
    auto shared = std::make_shared<PictureStart>(feedingQueue, encoderOutput);
    g_object_get(feedingQueue, "max-size-time", &shared->queueTime, "max-size-bytes", &shared->queueBytes,
                 "max-size-buffers", &shared->queueBuffers, nullptr);
    g_object_set(feedingQueue, "max-size-time", kWaitingQueueTime, "max-size-bytes", 0u, "max-size-buffers", 0u,
                 nullptr);
    GstPad* waiting = gst_element_get_static_pad(feedingQueue, "src");
    std::lock_guard lock(shared->mutex);
    const auto held = static_cast<GstPadProbeType>(GST_PAD_PROBE_TYPE_BLOCK | GST_PAD_PROBE_TYPE_BUFFER |
                                                   GST_PAD_PROBE_TYPE_BUFFER_LIST);
    shared->hold = gst_pad_add_probe(waiting, held, &OnSound, new Shared(shared), &DeleteShared);
    gst_object_unref(waiting);
    g_signal_connect_data(feedingQueue, "overrun", G_CALLBACK(&OnQueueFull), new Shared(shared),
                          [](gpointer data, GClosure*) { DeleteShared(data); }, GConnectFlags{});
    return shared;
}

GstClockTime FirstPictureTime(const PictureStart& start)
{
    std::lock_guard lock(start.mutex);
    return start.first;
}

}  // namespace platform
