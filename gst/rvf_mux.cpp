#include "gst/rvf_mux.h"

#include "rvf/crop.h"
#include "rvf/file_io.h"
#include "rvf/writer.h"

#include <gst/base/gstaggregator.h>
#include <gst/video/video.h>

#include <algorithm>
#include <condition_variable>
#include <mutex>
#include <optional>
#include <utility>
#include <vector>

namespace gstmovlark {
namespace {

constexpr double kDefaultFrameRate = 69.001;

// How many buffers each input may hold before its sender waits: a few
// pictures, and the sound of a little more time, so that the decoder and
// the sound's encoder each go on while the aggregate writes, instead of
// every buffer waiting for the one before it to be taken (on two CPUs that
// lockstep left a conversion whose sound is encoded again a fifth slower).
// Counted here rather than left to the base class's time level, which
// lets in any number of buffers whose times do not advance. Until the
// element plays it takes one buffer an input: a waiting conversion (while
// the borders are searched) holds no more than the one picture that
// primes it, which at 1080p is some 20 MB less at the conversion's peak.
// A sender that found its input full goes on once half of it is taken,
// not at each buffer taken: one wake-up a batch instead of one a buffer
// (the copied sound's thread and the demuxer behind it woke 38 times a
// second for one frame each, half of a conversion's thread switches).
constexpr guint kHeldBuffers[2] = {8, 16};
constexpr guint kBuffersWhileHeld = 1;
// The base class takes more than one buffer an input only within its
// latency; the count above is the real bound.
constexpr GstClockTime kInputRoom = 10 * GST_SECOND;

enum Input { kPictures = 0, kSound = 1 };

// The writer's inputs and where the element stands. The mutex orders the
// hold against the handing over of each buffer; no file work is done with
// it held, so the application thread never waits on the writer.
struct MuxState {
    std::mutex mutex;
    std::condition_variable changed;
    // Each input's sender waits here for room (see kHeldBuffers).
    std::condition_variable room[2];
    bool held = true;        // not PLAYING: nothing is handed over
    bool stopping = false;   // going down: the aggregate returns at once
    bool parked = false;     // the aggregate has let downstream preroll in this hold
    bool padsChanged = false;
    bool poked = false;      // something came to an input: the base class has work
    bool flushing = false;   // between a flush's start and stop downstream: the task is stopping
    double frameRate = kDefaultFrameRate;
    // The part of each picture that is reduced; none: all of it.
    std::optional<rvf::CropRect> crop;
    GstAggregatorPad* pads[2] = {nullptr, nullptr};
    // Buffers each input holds that the aggregate has not taken, and
    // whether a flush is under way on it (its waiting sender must go).
    guint queued[2] = {0, 0};
    bool inputFlushing[2] = {false, false};
    int64_t handedNs[2] = {-1, -1};
    bool ended[2] = {false, false};

    // The writer, used by the aggregate alone once it runs; RvfMuxOpen may
    // open it before, while the element is held.
    rvf::Writer writer;
    bool opened = false;
    bool failed = false;
    bool capsSent = false;  // aggregate thread

    // Picture format, re-read at each caps event (aggregate thread).
    GstVideoInfo pictureInfo{};
    bool havePictureInfo = false;
    // How the pictures are turned to stand as meant, from the stream's
    // tags (aggregate thread).
    rvf::Orientation orientation = rvf::Orientation::Upright;
    // The running time of the first picture to reach the picture input,
    // recorded as it arrives (not when the aggregate takes it), for what
    // upstream must line up with it before the aggregate can start.
    GstClockTime firstPicture = GST_CLOCK_TIME_NONE;
};

}  // namespace

struct RvfMux {
    GstAggregator parent;
    MuxState* state;
};

struct RvfMuxClass {
    GstAggregatorClass parent;
};

namespace {

G_DEFINE_TYPE(RvfMux, rvf_mux, GST_TYPE_AGGREGATOR)

enum { PROP_0, PROP_FRAME_RATE, PROP_CROP, PROP_FIRST_PICTURE };

GParamSpec* gFirstPicture = nullptr;

// Formats whose first plane is the 8-bit luma of the picture: the grey
// picture is read from it where it lies, no colour conversion needed.
GstStaticPadTemplate kVideoTemplate = GST_STATIC_PAD_TEMPLATE(
    "video", GST_PAD_SINK, GST_PAD_REQUEST,
    GST_STATIC_CAPS("video/x-raw, format=(string){ GRAY8, I420, YV12, NV12, NV21, Y42B, Y444, Y41B }, "
                    "width=(int)[ 1, MAX ], height=(int)[ 1, MAX ]"));
GstStaticPadTemplate kAudioTemplate = GST_STATIC_PAD_TEMPLATE(
    "audio", GST_PAD_SINK, GST_PAD_REQUEST,
    GST_STATIC_CAPS("audio/mpeg, mpegversion=(int)1, layer=(int)3, parsed=(boolean)true"));
GstStaticPadTemplate kSrcTemplate =
    GST_STATIC_PAD_TEMPLATE("src", GST_PAD_SRC, GST_PAD_ALWAYS, GST_STATIC_CAPS("video/x-rvf"));

MuxState& StateOf(gpointer mux) { return *reinterpret_cast<RvfMux*>(mux)->state; }

// What the file is called in messages and where its spools go: the
// location of the sink downstream, when it says.
void NameTheFile(GstAggregator* aggregator, std::string* name, std::string* folder)
{
    *name = "the Rockbox video file";
    *folder = g_get_tmp_dir();
    GstQuery* query = gst_query_new_uri();
    if (gst_pad_peer_query(GST_AGGREGATOR_SRC_PAD(aggregator), query)) {
        gchar* uri = nullptr;
        gst_query_parse_uri(query, &uri);
        if (gchar* path = uri ? g_filename_from_uri(uri, nullptr, nullptr) : nullptr) {
            *name = path;
            *folder = rvf::FolderOf(path);
            g_free(path);
        }
        g_free(uri);
    }
    gst_query_unref(query);
}

// What the sources upstream tell of themselves: the length of the longest
// input and the file the streams come from (for the writer's room and its
// messages), as far as they answer.
void AskUpstream(const std::vector<GstPad*>& inputs, rvf::WriterOptions* options)
{
    for (GstPad* input : inputs) {
        gint64 ns = -1;
        if (gst_pad_peer_query_duration(input, GST_FORMAT_TIME, &ns) && ns > options->sourceDurationNs)
            options->sourceDurationNs = ns;
        if (!options->sourceName.empty())
            continue;
        GstQuery* query = gst_query_new_uri();
        gchar* uri = nullptr;
        if (gst_pad_peer_query(input, query))
            gst_query_parse_uri(query, &uri);
        gst_query_unref(query);
        if (gchar* path = uri ? g_filename_from_uri(uri, nullptr, nullptr) : nullptr) {
            options->sourceName = path;
            g_free(path);
        }
        g_free(uri);
    }
}

bool OpenWriter(RvfMux* self, std::string* message)
{
    MuxState& s = *self->state;
    rvf::WriterOptions options;
    std::vector<GstPad*> inputs;
    {
        std::lock_guard lock(s.mutex);
        if (s.opened)
            return true;
        options.frameRate = s.frameRate;
        options.hasVideo = s.pads[kPictures] != nullptr;
        options.hasAudio = s.pads[kSound] != nullptr;
        for (GstAggregatorPad* pad : s.pads)
            if (pad)
                inputs.push_back(GST_PAD(gst_object_ref(pad)));
    }
    // Asked without the lock: the queries travel up the streams.
    AskUpstream(inputs, &options);
    for (GstPad* input : inputs)
        gst_object_unref(input);
    std::string name, folder;
    NameTheFile(GST_AGGREGATOR(self), &name, &folder);
    const rvf::Status status = s.writer.OpenUnnamed(folder, name, options);
    if (!status) {
        *message = status.message;
        return false;
    }
    std::lock_guard lock(s.mutex);
    s.opened = true;
    return true;
}

GstFlowReturn Fail(RvfMux* self, const std::string& message)
{
    MuxState& s = *self->state;
    if (!std::exchange(s.failed, true))
        GST_ELEMENT_ERROR(self, RESOURCE, WRITE, ("%s", message.c_str()), (nullptr));
    return GST_FLOW_ERROR;
}

struct Timing {
    int64_t runningNs;    // what the writer lines the inputs up by
    int64_t streamEndNs;  // what the position shows: the end of this buffer
};

// False for a buffer with no time or one outside the segment: a sink drops
// those, and so does the writer (a buffer that starts where the segment
// stops is outside, as a sink has it).
bool TimeOf(GstAggregatorPad* pad, GstBuffer* buffer, Timing* timing)
{
    GstClockTime pts = GST_BUFFER_PTS(buffer);
    if (!GST_CLOCK_TIME_IS_VALID(pts))
        pts = GST_BUFFER_DTS(buffer);
    if (!GST_CLOCK_TIME_IS_VALID(pts))
        return false;
    const GstSegment* segment = &pad->segment;
    const GstClockTime end =
        GST_BUFFER_DURATION_IS_VALID(buffer) ? pts + GST_BUFFER_DURATION(buffer) : GST_CLOCK_TIME_NONE;
    if (segment->format == GST_FORMAT_TIME && !gst_segment_clip(segment, GST_FORMAT_TIME, pts, end, nullptr, nullptr))
        return false;
    if (segment->format != GST_FORMAT_TIME) {
        timing->runningNs = timing->streamEndNs = static_cast<int64_t>(pts);
    } else {
        const GstClockTime running = gst_segment_to_running_time(segment, GST_FORMAT_TIME, pts);
        if (!GST_CLOCK_TIME_IS_VALID(running))
            return false;
        const GstClockTime stream = gst_segment_to_stream_time(segment, GST_FORMAT_TIME, pts);
        timing->runningNs = static_cast<int64_t>(running);
        timing->streamEndNs = GST_CLOCK_TIME_IS_VALID(stream) ? static_cast<int64_t>(stream) : timing->runningNs;
    }
    if (GST_BUFFER_DURATION_IS_VALID(buffer))
        timing->streamEndNs += static_cast<int64_t>(GST_BUFFER_DURATION(buffer));
    return true;
}

GstFlowReturn WritePicture(RvfMux* self, GstBuffer* buffer, int64_t runningNs)
{
    MuxState& s = *self->state;
    if (!s.havePictureInfo)
        return Fail(self, "The pictures of this file are in a format that cannot be read.");
    GstVideoFrame frame;
    if (!gst_video_frame_map(&frame, &s.pictureInfo, buffer, GST_MAP_READ))
        return Fail(self, "A picture of this file could not be read.");
    rvf::GreyImage image;
    image.pixels = static_cast<const uint8_t*>(GST_VIDEO_FRAME_PLANE_DATA(&frame, 0));
    image.width = GST_VIDEO_FRAME_WIDTH(&frame);
    image.height = GST_VIDEO_FRAME_HEIGHT(&frame);
    image.stride = GST_VIDEO_FRAME_PLANE_STRIDE(&frame, 0);
    if (GST_VIDEO_INFO_PAR_N(&s.pictureInfo) > 0 && GST_VIDEO_INFO_PAR_D(&s.pictureInfo) > 0)
        image.pixelAspect =
            static_cast<double>(GST_VIDEO_INFO_PAR_N(&s.pictureInfo)) / GST_VIDEO_INFO_PAR_D(&s.pictureInfo);
    image.videoRange = s.pictureInfo.colorimetry.range == GST_VIDEO_COLOR_RANGE_16_235;
    image.orientation = s.orientation;
    std::optional<rvf::CropRect> crop;
    {
        std::lock_guard lock(s.mutex);
        crop = s.crop;
    }
    // Cropping only moves the window the reducer reads through: it costs
    // nothing per pixel.
    if (crop)
        image = rvf::Cropped(image, *crop);
    const rvf::Status status = s.writer.AddFrame(image, runningNs);
    gst_video_frame_unmap(&frame);
    return status ? GST_FLOW_OK : Fail(self, status.message);
}

GstFlowReturn WriteSound(RvfMux* self, GstBuffer* buffer, int64_t runningNs)
{
    GstMapInfo map;
    if (!gst_buffer_map(buffer, &map, GST_MAP_READ))
        return Fail(self, "The sound of this file could not be read.");
    const rvf::Status status = self->state->writer.AddMp3(map.data, map.size, runningNs);
    gst_buffer_unmap(buffer, &map);
    return status ? GST_FLOW_OK : Fail(self, status.message);
}

// A buffer's running time on `pad`, none outside its segment.
GstClockTime RunningTimeOn(GstPad* pad, GstBuffer* buffer)
{
    const GstClockTime pts = GST_BUFFER_PTS_IS_VALID(buffer) ? GST_BUFFER_PTS(buffer) : GST_BUFFER_DTS(buffer);
    GstEvent* event = gst_pad_get_sticky_event(pad, GST_EVENT_SEGMENT, 0);
    if (!event)
        return GST_CLOCK_TIME_NONE;
    const GstSegment* segment = nullptr;
    gst_event_parse_segment(event, &segment);
    GstClockTime running = GST_CLOCK_TIME_NONE;
    if (GST_CLOCK_TIME_IS_VALID(pts) && segment->format == GST_FORMAT_TIME &&
        gst_segment_clip(segment, GST_FORMAT_TIME, pts, pts, nullptr, nullptr))
        running = gst_segment_to_running_time(segment, GST_FORMAT_TIME, pts);
    gst_event_unref(event);
    return running;
}

// How many buffers `input` may hold, and how few it holds when its
// waiting sender goes on. Under the state's lock.
guint RoomOf(const MuxState& s, int input) { return s.held ? kBuffersWhileHeld : kHeldBuffers[input]; }
guint RefillMark(const MuxState& s, int input) { return RoomOf(s, input) / 2; }

// For a change every waiter must judge again: the hold, a stop, a flush.
// Under the state's lock.
void WakeAll(MuxState& s)
{
    s.changed.notify_all();
    for (std::condition_variable& room : s.room)
        room.notify_all();
}

// Which input `pad` is. Under the state's lock.
Input InputOf(const MuxState& s, GstPad* pad) { return GST_PAD(s.pads[kPictures]) == pad ? kPictures : kSound; }

// Wakes a held aggregate whenever an input receives anything, and notes
// the first picture's time.
GstPadProbeReturn OnArrival(GstPad* pad, GstPadProbeInfo* info, gpointer mux)
{
    MuxState& s = StateOf(mux);
    bool first = false;
    {
        std::unique_lock lock(s.mutex);
        s.poked = true;
        s.changed.notify_all();
        const GstPadProbeType type = GST_PAD_PROBE_INFO_TYPE(info);
        const Input input = InputOf(s, pad);
        if (type & (GST_PAD_PROBE_TYPE_BUFFER | GST_PAD_PROBE_TYPE_BUFFER_LIST)) {
            if (s.queued[input] >= RoomOf(s, input) && !s.stopping && !s.inputFlushing[input])
                s.room[input].wait(lock, [&] {
                    return s.queued[input] <= RefillMark(s, input) || s.stopping || s.inputFlushing[input];
                });
            s.queued[input] += (type & GST_PAD_PROBE_TYPE_BUFFER_LIST)
                                   ? gst_buffer_list_length(GST_PAD_PROBE_INFO_BUFFER_LIST(info))
                                   : 1;
        }
        if ((type & GST_PAD_PROBE_TYPE_BUFFER) && input == kPictures && !GST_CLOCK_TIME_IS_VALID(s.firstPicture)) {
            s.firstPicture = RunningTimeOn(pad, GST_PAD_PROBE_INFO_BUFFER(info));
            first = GST_CLOCK_TIME_IS_VALID(s.firstPicture);
        }
    }
    if (first)
        g_object_notify_by_pspec(G_OBJECT(mux), gFirstPicture);
    return GST_PAD_PROBE_OK;
}

// A flush on an input empties what it holds; its start lets a sender
// waiting for room go (the pad then refuses its buffer).
GstPadProbeReturn OnInputFlush(GstPad* pad, GstPadProbeInfo* info, gpointer mux)
{
    const GstEventType type = GST_EVENT_TYPE(GST_PAD_PROBE_INFO_EVENT(info));
    if (type != GST_EVENT_FLUSH_START && type != GST_EVENT_FLUSH_STOP)
        return GST_PAD_PROBE_OK;
    MuxState& s = StateOf(mux);
    std::lock_guard lock(s.mutex);
    const Input input = InputOf(s, pad);
    s.inputFlushing[input] = type == GST_EVENT_FLUSH_START;
    if (!s.inputFlushing[input])
        s.queued[input] = 0;
    WakeAll(s);
    return GST_PAD_PROBE_OK;
}

// A flush (a flushing seek, while paused too) stops the base class's task
// after its start has gone downstream, and waits for the aggregate to
// return: the start lets a held aggregate go. The flush's stop has taken
// the preroll of the sink downstream away, so the hold pushes a new gap.
GstPadProbeReturn OnFlush(GstPad*, GstPadProbeInfo* info, gpointer mux)
{
    const GstEventType type = GST_EVENT_TYPE(GST_PAD_PROBE_INFO_EVENT(info));
    if (type != GST_EVENT_FLUSH_START && type != GST_EVENT_FLUSH_STOP)
        return GST_PAD_PROBE_OK;
    MuxState& s = StateOf(mux);
    std::lock_guard lock(s.mutex);
    s.flushing = type == GST_EVENT_FLUSH_START;
    if (!s.flushing)
        s.parked = false;
    s.changed.notify_all();
    return GST_PAD_PROBE_OK;
}

// Pushes a piece of the file; the caps go first, once the source pad is
// active (the base class sends them with the stream's start).
GstFlowReturn Push(GstAggregator* aggregator, GstBuffer* buffer)
{
    MuxState& s = StateOf(aggregator);
    if (!std::exchange(s.capsSent, true)) {
        GstCaps* caps = gst_static_caps_get(&kSrcTemplate.static_caps);
        gst_aggregator_set_src_caps(aggregator, caps);
        gst_caps_unref(caps);
    }
    return gst_aggregator_finish_buffer(aggregator, buffer);
}

// An empty buffer marked as a gap: a sink downstream prerolls on it while
// the file is still to come.
GstFlowReturn LetDownstreamPreroll(GstAggregator* aggregator)
{
    GstBuffer* gap = gst_buffer_new();
    GST_BUFFER_FLAG_SET(gap, GST_BUFFER_FLAG_GAP);
    return Push(aggregator, gap);
}

// Lays out the file and pushes it downstream, then an empty buffer marked
// as the file's end: a sink that puts the file in place knows from it that
// the file is whole (the base class sends the end of stream after an error
// too).
GstFlowReturn FinishFile(RvfMux* self)
{
    MuxState& s = *self->state;
    rvf::Status status = s.writer.Finish();
    if (!status)
        return Fail(self, status.message);
    GstFlowReturn pushed = GST_FLOW_OK;
    status = s.writer.ReadOut([&](const uint8_t* data, size_t size) {
        pushed = Push(GST_AGGREGATOR(self), gst_buffer_new_memdup(data, size));
        return pushed == GST_FLOW_OK;
    });
    if (!status)
        return Fail(self, status.message);
    if (pushed == GST_FLOW_OK) {
        GstBuffer* end = gst_buffer_new();
        GST_BUFFER_FLAG_SET(end, GST_BUFFER_FLAG_MARKER);
        pushed = Push(GST_AGGREGATOR(self), end);
    }
    return pushed == GST_FLOW_OK ? GST_FLOW_EOS : pushed;
}

// Waits while the element is held. False when it goes down meanwhile, or
// when its inputs changed or got something new: the base class then takes
// in their events and queries (serialized ones wait for it), and judges
// again whether every input is ready.
bool PassTheHold(RvfMux* self, GstFlowReturn* result)
{
    MuxState& s = *self->state;
    std::unique_lock lock(s.mutex);
    while (s.held && !s.stopping && !s.padsChanged && !s.poked && !s.flushing) {
        if (s.parked) {
            s.changed.wait(lock);
            continue;
        }
        s.parked = true;
        lock.unlock();
        // Blocks in a sink's preroll until it plays or flushes.
        const GstFlowReturn prerolled = LetDownstreamPreroll(GST_AGGREGATOR(self));
        lock.lock();
        if (prerolled != GST_FLOW_OK && prerolled != GST_FLOW_FLUSHING) {
            *result = prerolled;
            return false;
        }
    }
    *result = s.stopping ? GST_FLOW_FLUSHING : GST_FLOW_OK;
    s.padsChanged = false;
    s.poked = false;
    return !s.stopping && !s.held && !s.flushing;
}

// The aggregate took a buffer of `input`. Under the state's lock; true
// when its sender may go on, to be woken once the lock is let go (woken
// under it, the sender would at once wait for the lock).
bool TakenFrom(MuxState& s, Input input)
{
    if (s.queued[input] > 0)
        --s.queued[input];
    return s.queued[input] <= RefillMark(s, input);
}

GstFlowReturn Aggregate(GstAggregator* aggregator, gboolean)
{
    auto* self = reinterpret_cast<RvfMux*>(aggregator);
    MuxState& s = *self->state;
    GstFlowReturn result = GST_FLOW_OK;
    if (!PassTheHold(self, &result))
        return result;
    if (s.failed)
        return GST_FLOW_ERROR;
    if (std::string message; !OpenWriter(self, &message))
        return Fail(self, message);

    // The earlier of the two inputs' next buffers, handed over under the
    // lock, so that a hold that comes later finds the position where it
    // stands. Taking them in time order, not one of each, keeps the queues
    // upstream flat: an MP3 stream has 38 frames a second against 25 or 30
    // pictures, and one of each left the sound ever further behind, queued
    // in the demuxer's queue (9 MB after ten minutes, 60 after three hours).
    GstBuffer* buffers[2] = {nullptr, nullptr};
    Timing timings[2] = {};
    bool endNow[2] = {false, false};
    bool wake[2] = {false, false};
    bool allEnded = true;
    {
        std::lock_guard lock(s.mutex);
        if (s.held || s.stopping)
            return GST_FLOW_OK;  // held since the hold was passed: nothing taken
        GstBuffer* next[2] = {nullptr, nullptr};
        for (Input input : {kPictures, kSound}) {
            GstAggregatorPad* pad = s.pads[input];
            if (!pad)
                continue;
            next[input] = gst_aggregator_pad_peek_buffer(pad);
            if (next[input] && !TimeOf(pad, next[input], &timings[input])) {
                gst_buffer_unref(next[input]);
                next[input] = nullptr;
                gst_aggregator_pad_drop_buffer(pad);
                wake[input] = TakenFrom(s, input);
            } else if (!next[input] && gst_aggregator_pad_is_eos(pad) && !s.ended[input])
                endNow[input] = s.ended[input] = true;
            allEnded = allEnded && s.ended[input];
        }
        const bool pictureFirst =
            next[kPictures] && (!next[kSound] || timings[kPictures].runningNs <= timings[kSound].runningNs);
        const Input taken = pictureFirst ? kPictures : kSound;
        for (Input input : {kPictures, kSound}) {
            if (!next[input])
                continue;
            gst_buffer_unref(next[input]);
            if (input != taken)
                continue;
            buffers[input] = gst_aggregator_pad_pop_buffer(s.pads[input]);
            wake[input] = TakenFrom(s, input) || wake[input];
            s.handedNs[input] = std::max(s.handedNs[input], timings[input].streamEndNs);
        }
    }
    for (Input input : {kPictures, kSound})
        if (wake[input])
            s.room[input].notify_all();
    for (Input input : {kPictures, kSound}) {
        if (result == GST_FLOW_OK && buffers[input])
            result = input == kPictures ? WritePicture(self, buffers[input], timings[input].runningNs)
                                        : WriteSound(self, buffers[input], timings[input].runningNs);
        if (buffers[input])
            gst_buffer_unref(buffers[input]);
        if (result == GST_FLOW_OK && endNow[input]) {
            const rvf::Status ended = input == kPictures ? s.writer.EndVideo() : s.writer.EndAudio();
            if (!ended)
                result = Fail(self, ended.message);
        }
    }
    if (result != GST_FLOW_OK)
        return result;
    return allEnded ? FinishFile(self) : GST_FLOW_OK;
}

rvf::Orientation OrientationOf(GstVideoOrientationMethod method)
{
    switch (method) {
    case GST_VIDEO_ORIENTATION_90R:
        return rvf::Orientation::Rotate90;
    case GST_VIDEO_ORIENTATION_180:
        return rvf::Orientation::Rotate180;
    case GST_VIDEO_ORIENTATION_90L:
        return rvf::Orientation::Rotate270;
    case GST_VIDEO_ORIENTATION_HORIZ:
        return rvf::Orientation::MirrorLeftRight;
    case GST_VIDEO_ORIENTATION_VERT:
        return rvf::Orientation::MirrorTopBottom;
    case GST_VIDEO_ORIENTATION_UL_LR:
        return rvf::Orientation::Transpose;
    case GST_VIDEO_ORIENTATION_UR_LL:
        return rvf::Orientation::AntiTranspose;
    default:
        return rvf::Orientation::Upright;
    }
}

gboolean SinkEvent(GstAggregator* aggregator, GstAggregatorPad* pad, GstEvent* event)
{
    MuxState& s = StateOf(aggregator);
    if (GST_EVENT_TYPE(event) == GST_EVENT_CAPS && pad == s.pads[kPictures]) {
        GstCaps* caps = nullptr;
        gst_event_parse_caps(event, &caps);
        s.havePictureInfo = gst_video_info_from_caps(&s.pictureInfo, caps);
        if (!s.havePictureInfo) {
            gst_event_unref(event);
            Fail(reinterpret_cast<RvfMux*>(aggregator), "The pictures of this file are in a format that cannot be read.");
            return FALSE;
        }
    }
    if (pad == s.pads[kPictures]) {
        // The turn is the reducer's: a picture is turned only once it is
        // small. A new stream stands as stored until its tags say otherwise.
        if (GST_EVENT_TYPE(event) == GST_EVENT_STREAM_START)
            s.orientation = rvf::Orientation::Upright;
        if (GST_EVENT_TYPE(event) == GST_EVENT_TAG) {
            GstTagList* tags = nullptr;
            gst_event_parse_tag(event, &tags);
            GstVideoOrientationMethod method = GST_VIDEO_ORIENTATION_IDENTITY;
            if (tags && gst_video_orientation_from_tag(tags, &method))
                s.orientation = OrientationOf(method);
        }
    }
    return GST_AGGREGATOR_CLASS(rvf_mux_parent_class)->sink_event(aggregator, pad, event);
}

// The writer maps each picture with its video meta, so it reads a plane at
// whatever stride the decoder's own picture has: a decoder may hand its
// picture over as it lies, padded rows and all, instead of copying it.
gboolean ProposeAllocation(GstAggregator*, GstAggregatorPad*, GstQuery*, GstQuery* query)
{
    gst_query_add_allocation_meta(query, GST_VIDEO_META_API_TYPE, nullptr);
    return TRUE;
}

GstAggregatorPad* CreateNewPad(GstAggregator* aggregator, GstPadTemplate* templ, const gchar*, const GstCaps*)
{
    MuxState& s = StateOf(aggregator);
    const bool pictures = templ == gst_element_class_get_pad_template(GST_ELEMENT_GET_CLASS(aggregator), "video");
    const Input input = pictures ? kPictures : kSound;
    std::lock_guard lock(s.mutex);
    if (s.pads[input] || s.opened)
        return nullptr;  // one of each, before the file is opened
    auto* pad = GST_AGGREGATOR_PAD(g_object_new(GST_TYPE_AGGREGATOR_PAD, "name", pictures ? "video" : "audio",
                                                "direction", GST_PAD_SINK, "template", templ, nullptr));
    gst_pad_add_probe(GST_PAD(pad),
                      static_cast<GstPadProbeType>(GST_PAD_PROBE_TYPE_DATA_DOWNSTREAM | GST_PAD_PROBE_TYPE_QUERY_DOWNSTREAM),
                      &OnArrival, aggregator, nullptr);
    gst_pad_add_probe(GST_PAD(pad),
                      static_cast<GstPadProbeType>(GST_PAD_PROBE_TYPE_EVENT_FLUSH | GST_PAD_PROBE_TYPE_EVENT_DOWNSTREAM),
                      &OnInputFlush, aggregator, nullptr);
    s.pads[input] = pad;
    s.queued[input] = 0;
    s.inputFlushing[input] = false;
    s.padsChanged = true;
    s.changed.notify_all();
    return pad;
}

void ReleasePad(GstElement* element, GstPad* pad)
{
    MuxState& s = StateOf(element);
    {
        std::lock_guard lock(s.mutex);
        for (GstAggregatorPad*& held : s.pads)
            if (GST_PAD(held) == pad)
                held = nullptr;
        s.padsChanged = true;
        s.changed.notify_all();
    }
    GST_ELEMENT_CLASS(rvf_mux_parent_class)->release_pad(element, pad);
}

void SetHold(MuxState& s, bool held, bool stopping)
{
    std::lock_guard lock(s.mutex);
    s.held = held;
    s.stopping = stopping;
    if (held)
        s.parked = false;
    WakeAll(s);
}

GstStateChangeReturn ChangeState(GstElement* element, GstStateChange transition)
{
    MuxState& s = StateOf(element);
    switch (transition) {
    case GST_STATE_CHANGE_READY_TO_PAUSED:
    case GST_STATE_CHANGE_PLAYING_TO_PAUSED:
        SetHold(s, true, false);
        break;
    case GST_STATE_CHANGE_PAUSED_TO_PLAYING:
        SetHold(s, false, false);
        break;
    case GST_STATE_CHANGE_PAUSED_TO_READY:
        SetHold(s, true, true);  // lets the aggregate go before the task stops
        break;
    default:
        break;
    }
    return GST_ELEMENT_CLASS(rvf_mux_parent_class)->change_state(element, transition);
}

// Gives up an unfinished file: its spools go.
gboolean Stop(GstAggregator* aggregator)
{
    MuxState& s = StateOf(aggregator);
    s.writer.Abandon();
    std::lock_guard lock(s.mutex);
    s.opened = false;
    s.failed = false;
    s.flushing = false;
    s.capsSent = false;
    s.havePictureInfo = false;
    s.orientation = rvf::Orientation::Upright;
    s.firstPicture = GST_CLOCK_TIME_NONE;
    for (Input input : {kPictures, kSound}) {
        s.handedNs[input] = -1;
        s.ended[input] = false;
        s.queued[input] = 0;
        s.inputFlushing[input] = false;
    }
    return TRUE;
}

void SetProperty(GObject* object, guint id, const GValue* value, GParamSpec* pspec)
{
    MuxState& s = StateOf(object);
    if (id == PROP_CROP) {
        const char* text = g_value_get_string(value);
        std::optional<rvf::CropRect> crop;
        if (text && *text) {
            crop = rvf::ParseCrop(text);
            if (!crop) {
                g_warning("rvfmux: the crop '%s' is no rectangle W:H:X:Y (or W:H:X:Y/FRAMEW:FRAMEH).", text);
                return;
            }
        }
        std::lock_guard lock(s.mutex);
        s.crop = crop;
        return;
    }
    if (id != PROP_FRAME_RATE) {
        G_OBJECT_WARN_INVALID_PROPERTY_ID(object, id, pspec);
        return;
    }
    const double rate = g_value_get_double(value);
    if (!rvf::Writer::AcceptsFrameRate(rate)) {
        g_warning("rvfmux: the frame rate %g cannot be written: choose a rate above 0 and at most %g.", rate,
                  rvf::Writer::MaxFrameRate());
        return;
    }
    std::lock_guard lock(s.mutex);
    s.frameRate = rate;
}

void GetProperty(GObject* object, guint id, GValue* value, GParamSpec* pspec)
{
    MuxState& s = StateOf(object);
    std::lock_guard lock(s.mutex);
    if (id == PROP_CROP)
        g_value_set_string(value, s.crop ? rvf::CropText(*s.crop).c_str() : "");
    else if (id == PROP_FRAME_RATE)
        g_value_set_double(value, s.frameRate);
    else if (id == PROP_FIRST_PICTURE)
        g_value_set_uint64(value, s.firstPicture);
    else
        G_OBJECT_WARN_INVALID_PROPERTY_ID(object, id, pspec);
}

void Finalize(GObject* object)
{
    delete reinterpret_cast<RvfMux*>(object)->state;
    G_OBJECT_CLASS(rvf_mux_parent_class)->finalize(object);
}

void rvf_mux_class_init(RvfMuxClass* klass)
{
    GObjectClass* object = G_OBJECT_CLASS(klass);
    object->set_property = SetProperty;
    object->get_property = GetProperty;
    object->finalize = Finalize;
    g_object_class_install_property(
        object, PROP_FRAME_RATE,
        g_param_spec_double("frame-rate", "Frame rate",
                            "Frames per second of the file; a rate below what the player's timer can keep is "
                            "written as a whole multiple of itself",
                            0.0, rvf::Writer::MaxFrameRate(), kDefaultFrameRate,
                            static_cast<GParamFlags>(G_PARAM_READWRITE | G_PARAM_STATIC_STRINGS |
                                                     GST_PARAM_MUTABLE_READY)));
    g_object_class_install_property(
        object, PROP_CROP,
        g_param_spec_string("crop", "Crop",
                            "The part of each picture that is shown, as W:H:X:Y (width, height, left, top) in its "
                            "pixels as stored, before any turn; W:H:X:Y/FRAMEW:FRAMEH when measured in a picture "
                            "of another size (one decoded at a reduced size is cropped in proportion); empty for "
                            "the whole picture",
                            "",
                            static_cast<GParamFlags>(G_PARAM_READWRITE | G_PARAM_STATIC_STRINGS |
                                                     GST_PARAM_MUTABLE_PLAYING)));
    gFirstPicture = g_param_spec_uint64(
        "first-picture", "First picture",
        "The running time of the first picture that reached the picture input since the element started; "
        "GST_CLOCK_TIME_NONE before one has (notified from the pictures' streaming thread when it is known)",
        0, G_MAXUINT64, GST_CLOCK_TIME_NONE, static_cast<GParamFlags>(G_PARAM_READABLE | G_PARAM_STATIC_STRINGS));
    g_object_class_install_property(object, PROP_FIRST_PICTURE, gFirstPicture);

    GstElementClass* element = GST_ELEMENT_CLASS(klass);
    gst_element_class_add_static_pad_template_with_gtype(element, &kVideoTemplate, GST_TYPE_AGGREGATOR_PAD);
    gst_element_class_add_static_pad_template_with_gtype(element, &kAudioTemplate, GST_TYPE_AGGREGATOR_PAD);
    gst_element_class_add_static_pad_template(element, &kSrcTemplate);
    gst_element_class_set_static_metadata(
        element, "Rockbox video multiplexer", "Codec/Muxer",
        "Writes grey pictures and MP3 sound as a Rockbox video file (.rvf) for the Archos players: pictures reduced "
        "to the 112 x 64 screen and dithered, sound and pictures laid out as the player reads them",
        "Movlark Converter");
    element->change_state = ChangeState;
    element->release_pad = ReleasePad;

    GstAggregatorClass* aggregator = GST_AGGREGATOR_CLASS(klass);
    aggregator->aggregate = Aggregate;
    aggregator->sink_event = SinkEvent;
    aggregator->propose_allocation = ProposeAllocation;
    aggregator->create_new_pad = CreateNewPad;
    aggregator->stop = Stop;
}

void rvf_mux_init(RvfMux* self)
{
    self->state = new MuxState;
    g_object_set(self, "latency", kInputRoom, nullptr);
    gst_pad_add_probe(GST_AGGREGATOR_SRC_PAD(self),
                      static_cast<GstPadProbeType>(GST_PAD_PROBE_TYPE_EVENT_FLUSH | GST_PAD_PROBE_TYPE_EVENT_DOWNSTREAM),
                      &OnFlush, self, nullptr);
}

}  // namespace

GType RvfMuxGetType() { return rvf_mux_get_type(); }

bool RvfMuxOpen(GstElement* mux, std::string* message)
{
    return OpenWriter(reinterpret_cast<RvfMux*>(mux), message);
}

int64_t RvfMuxPositionNs(GstElement* mux)
{
    MuxState& s = StateOf(mux);
    std::lock_guard lock(s.mutex);
    const bool pictures = s.pads[kPictures] != nullptr;
    const bool sound = s.pads[kSound] != nullptr;
    if (!pictures || !sound)
        return pictures ? s.handedNs[kPictures] : s.handedNs[kSound];
    if (s.ended[kPictures] == s.ended[kSound])
        return s.ended[kPictures] ? std::max(s.handedNs[kPictures], s.handedNs[kSound])
                                  : std::min(s.handedNs[kPictures], s.handedNs[kSound]);
    return s.ended[kPictures] ? s.handedNs[kSound] : s.handedNs[kPictures];
}

RvfMuxInputs RvfMuxInputsWritten(GstElement* mux)
{
    MuxState& s = StateOf(mux);
    std::lock_guard lock(s.mutex);
    RvfMuxInputs inputs;
    inputs.hasPictures = s.pads[kPictures] != nullptr;
    inputs.hasSound = s.pads[kSound] != nullptr;
    inputs.picturesEndNs = s.handedNs[kPictures];
    inputs.soundEndNs = s.handedNs[kSound];
    inputs.allEnded = (!inputs.hasPictures || s.ended[kPictures]) && (!inputs.hasSound || s.ended[kSound]);
    return inputs;
}

}  // namespace gstmovlark
