/*
 * Feeds the RVF writer from two appsinks, whose callbacks run on the streaming threads. A sample
 * passes the gate, gets its times from its segment, is mapped, and goes to the writer; an end of
 * stream takes the same gate and is noted per input, and the last one finishes the file and posts
 * a message. Settings and sinks must be made before Start, which opens the file, and samples may
 * come only after it. m_mutex orders the calls that concern the whole file, while atomics carry
 * the progress and the started and failed flags across threads without it.
 */
#include "platform/rvf_mux_sink.h"

#include <algorithm>

namespace platform {
namespace {

// Formats whose first plane is the 8-bit luma of the picture: the grey
// picture is read from it where it lies, no colour conversion needed.
constexpr const char* kPictureCaps =
    "video/x-raw, format=(string){ GRAY8, I420, YV12, NV12, NV21, Y42B, Y444, Y41B }";
constexpr const char* kSoundCaps = "audio/mpeg, mpegversion=(int)1, layer=(int)3";

GstElement* MakeAppSink(const char* caps, GstAppSinkCallbacks* callbacks, gpointer self)
{
    GstElement* sink = gst_element_factory_make("appsink", nullptr);
    if (!sink)
        return nullptr;
    GstCaps* accepted = gst_caps_from_string(caps);
    // No clock: a conversion runs as fast as the machine allows.
    g_object_set(sink, "caps", accepted, "sync", FALSE, "enable-last-sample", FALSE, "max-buffers", 1u, nullptr);
    gst_caps_unref(accepted);
    // The sink copies the callback table, so the caller's may live on the stack; self is a bare
    // pointer and must outlive the streaming.
    gst_app_sink_set_callbacks(GST_APP_SINK(sink), callbacks, self, nullptr);
    return sink;
}

// The writer maps each picture with its video meta, so it reads a plane at
// whatever stride the decoder's own picture has: a decoder may hand its
// picture over as it lies, padded rows and all, instead of copying it.
GstPadProbeReturn OfferStrides(GstPad*, GstPadProbeInfo* info, gpointer)
{
    GstQuery* query = GST_PAD_PROBE_INFO_QUERY(info);
    if (GST_QUERY_TYPE(query) == GST_QUERY_ALLOCATION)
        gst_query_add_allocation_meta(query, GST_VIDEO_META_API_TYPE, nullptr);
    return GST_PAD_PROBE_OK;
}

struct Timing {
    int64_t runningNs;  // what the writer lines the inputs up by
    int64_t streamEndNs;  // what the position shows: the end of this buffer
};

// False for a buffer with no time or one outside the segment (clipped).
bool TimeOf(GstSample* sample, Timing* timing)
{
    GstBuffer* buffer = gst_sample_get_buffer(sample);
    const GstSegment* segment = gst_sample_get_segment(sample);
    GstClockTime pts = GST_BUFFER_PTS(buffer);
    if (!GST_CLOCK_TIME_IS_VALID(pts))
        pts = GST_BUFFER_DTS(buffer);
    if (!GST_CLOCK_TIME_IS_VALID(pts))
        return false;
    if (!segment || segment->format != GST_FORMAT_TIME) {
        timing->runningNs = timing->streamEndNs = static_cast<int64_t>(pts);
    } else {
        // Example at normal rate: a segment starts at 2 s with stream time 2 s and base 0. A
        // buffer at 5 s lasting 40 ms gets running time 3 s, while its stream time is 5 s and its
        // end 5.04 s.
        const GstClockTime running = gst_segment_to_running_time(segment, GST_FORMAT_TIME, pts);
        if (!GST_CLOCK_TIME_IS_VALID(running))
            return false;
        const GstClockTime stream = gst_segment_to_stream_time(segment, GST_FORMAT_TIME, pts);
        timing->runningNs = static_cast<int64_t>(running);
        timing->streamEndNs = GST_CLOCK_TIME_IS_VALID(stream) ? static_cast<int64_t>(stream) : timing->runningNs;
    }
    // Without a duration the end stays at the buffer's start.
    if (GST_BUFFER_DURATION_IS_VALID(buffer))
        timing->streamEndNs += static_cast<int64_t>(GST_BUFFER_DURATION(buffer));
    return true;
}

// The file the streams come from, as the source upstream answers; empty
// when it does not.
std::string SourceFileName(GstElement* element)
{
    std::string name;
    GstQuery* query = gst_query_new_uri();
    gchar* uri = nullptr;
    if (gst_element_query(element, query))
        gst_query_parse_uri(query, &uri);
    gst_query_unref(query);
    // Stays null for a URI that is not a local file, which leaves the name empty.
    if (gchar* path = uri ? g_filename_from_uri(uri, nullptr, nullptr) : nullptr) {
        name = path;
        g_free(path);
    }
    g_free(uri);
    return name;
}

void RaiseTo(std::atomic<int64_t>& value, int64_t candidate)
{
    // An atomic maximum: a failed exchange reloads seen, so the loop ends as soon as the stored
    // value is at least the candidate. With 80 stored, 40 changes nothing, and the position never
    // runs backwards.
    int64_t seen = value.load();
    while (candidate > seen && !value.compare_exchange_weak(seen, candidate)) {
    }
}

}  // namespace

// The reporter is borrowed, not referenced; whoever creates this object keeps it alive.
RvfMuxSink::RvfMuxSink(GstElement* reporter) : m_reporter(reporter) {}

RvfMuxSink::~RvfMuxSink()
{
    if (m_pictureCaps)
        gst_caps_unref(m_pictureCaps);
}

void RvfMuxSink::SetTarget(const std::string& path)
{
    std::lock_guard lock(m_mutex);
    m_target = path;
}

double RvfMuxSink::FrameRate() const
{
    std::lock_guard lock(m_mutex);
    return m_frameRate;
}

void RvfMuxSink::SetFrameRate(double framesPerSecond)
{
    std::lock_guard lock(m_mutex);
    m_frameRate = framesPerSecond;
}

void RvfMuxSink::SetReplaceTarget(bool replace)
{
    std::lock_guard lock(m_mutex);
    m_replaceTarget = replace;
}

GstElement* RvfMuxSink::MakePictureSink()
{
    std::lock_guard lock(m_mutex);
    if (m_pictureSink)
        return nullptr;
    GstAppSinkCallbacks callbacks{};
    callbacks.new_sample = &RvfMuxSink::OnPictureSample;
    callbacks.eos = &RvfMuxSink::OnPictureEnd;
    m_pictureSink = MakeAppSink(kPictureCaps, &callbacks, this);
    if (m_pictureSink) {
        GstPad* input = gst_element_get_static_pad(m_pictureSink, "sink");
        gst_pad_add_probe(input, GST_PAD_PROBE_TYPE_QUERY_DOWNSTREAM, &OfferStrides, nullptr, nullptr);
        gst_object_unref(input);
    }
    return m_pictureSink;
}

GstElement* RvfMuxSink::MakeSoundSink()
{
    std::lock_guard lock(m_mutex);
    if (m_soundSink)
        return nullptr;
    GstAppSinkCallbacks callbacks{};
    callbacks.new_sample = &RvfMuxSink::OnSoundSample;
    callbacks.eos = &RvfMuxSink::OnSoundEnd;
    m_soundSink = MakeAppSink(kSoundCaps, &callbacks, this);
    return m_soundSink;
}

rvf::Status RvfMuxSink::Start()
{
    // Asked before the lock is taken: the query travels up the streams.
    gint64 sourceNs = -1;
    if (!gst_element_query_duration(m_reporter, GST_FORMAT_TIME, &sourceNs))
        sourceNs = -1;
    const std::string sourceName = SourceFileName(m_reporter);
    std::lock_guard lock(m_mutex);
    if (m_opened)
        return rvf::Status::Ok();
    rvf::WriterOptions options;
    options.frameRate = m_frameRate;
    options.hasVideo = HasPictures();
    options.hasAudio = HasSound();
    options.replaceTarget = m_replaceTarget;
    options.sourceDurationNs = sourceNs > 0 ? sourceNs : 0;
    options.sourceName = sourceName;
    // A failure here goes back to the caller and leaves m_opened false, so Start can be tried
    // again; failures after this point are posted on the bus instead.
    rvf::Status status = m_writer.Open(m_target, options);
    if (!status)
        return status;
    m_opened = true;
    // Set only after Open has succeeded, because the streaming threads test it without the lock
    // before they touch the writer.
    m_started = true;
    // An input may have ended before the file was opened (a stream with no
    // data at all ends while the graph is still being prepared).
    for (Input input : {kPictures, kSound}) {
        // The lock decides who writes an end: one that arrived before m_opened was set is only
        // noted by InputEnded and written here, a later one is written there. Neither is lost or
        // written twice.
        if (Expects(input) && m_ended[input] && !m_endWritten[input]) {
            rvf::Status ended = EndInput(input);
            if (!ended) {
                Fail(ended.message);
                return rvf::Status::Ok();  // reported as an error of the run
            }
        }
    }
    FinishIfAllEnded();
    return rvf::Status::Ok();
}

void RvfMuxSink::Abandon()
{
    std::lock_guard lock(m_mutex);
    if (m_opened && !m_finished)
        m_writer.Abandon();
}

GstFlowReturn RvfMuxSink::PassSample(GstAppSink* sink, GstFlowReturn (RvfMuxSink::*write)(GstSample*))
{
    GatePassage passage(m_gate);
    // Pulled only after the gate has let the thread through: a flush during the wait may have
    // emptied the sink, and then there is nothing to write.
    GstSample* sample = gst_app_sink_try_pull_sample(sink, 0);
    if (!sample)
        return GST_FLOW_OK;
    // A closed gate answers with flushing, which stops the stream without raising an error.
    const GstFlowReturn result = passage ? (this->*write)(sample) : GST_FLOW_FLUSHING;
    gst_sample_unref(sample);
    return result;
}

void RvfMuxSink::PassEnd(Input input)
{
    // An end that meets a closed gate is dropped, so shutting down early does not finish a partial
    // file as if it were complete.
    if (GatePassage passage(m_gate); passage)
        InputEnded(input);
}

GstFlowReturn RvfMuxSink::OnPictureSample(GstAppSink* sink, gpointer self)
{
    return static_cast<RvfMuxSink*>(self)->PassSample(sink, &RvfMuxSink::WritePicture);
}

GstFlowReturn RvfMuxSink::OnSoundSample(GstAppSink* sink, gpointer self)
{
    return static_cast<RvfMuxSink*>(self)->PassSample(sink, &RvfMuxSink::WriteSound);
}

void RvfMuxSink::OnPictureEnd(GstAppSink*, gpointer self) { static_cast<RvfMuxSink*>(self)->PassEnd(kPictures); }
void RvfMuxSink::OnSoundEnd(GstAppSink*, gpointer self) { static_cast<RvfMuxSink*>(self)->PassEnd(kSound); }

GstFlowReturn RvfMuxSink::WritePicture(GstSample* sample)
{
    if (m_failed)
        return GST_FLOW_ERROR;
    if (!m_started)
        return Fail("The picture stream started before the output file was opened.");
    Timing timing{};
    if (!TimeOf(sample, &timing))
        return GST_FLOW_OK;
    GstCaps* caps = gst_sample_get_caps(sample);
    // Comparing pointers is enough: equal caps in a new object merely get parsed again. The
    // reference kept below also stops the old address from being reused for different caps.
    if (caps && caps != m_pictureCaps) {
        if (!gst_video_info_from_caps(&m_pictureInfo, caps))
            return Fail("The pictures of this file are in a format that cannot be read.");
        gst_caps_replace(&m_pictureCaps, caps);
    }
    if (!m_pictureCaps)
        return Fail("The pictures of this file are in a format that cannot be read.");

    GstVideoFrame frame;
    if (!gst_video_frame_map(&frame, &m_pictureInfo, gst_sample_get_buffer(sample), GST_MAP_READ))
        return Fail("A picture of this file could not be read.");
    // The image points into the mapped frame, so the frame is unmapped only after AddFrame has
    // returned.
    rvf::GreyImage image;
    image.pixels = static_cast<const uint8_t*>(GST_VIDEO_FRAME_PLANE_DATA(&frame, 0));
    image.width = GST_VIDEO_FRAME_WIDTH(&frame);
    image.height = GST_VIDEO_FRAME_HEIGHT(&frame);
    image.stride = GST_VIDEO_FRAME_PLANE_STRIDE(&frame, 0);
    // For example, 720x576 pixels with an aspect of 16/15 give 1.067, a picture shown 768 wide.
    // Without a usable ratio the field keeps its default.
    if (GST_VIDEO_INFO_PAR_N(&m_pictureInfo) > 0 && GST_VIDEO_INFO_PAR_D(&m_pictureInfo) > 0)
        image.pixelAspect = static_cast<double>(GST_VIDEO_INFO_PAR_N(&m_pictureInfo)) /
                            GST_VIDEO_INFO_PAR_D(&m_pictureInfo);
    // False for full-range luma and also when the range is unknown.
    image.videoRange = m_pictureInfo.colorimetry.range == GST_VIDEO_COLOR_RANGE_16_235;
    const rvf::Status status = m_writer.AddFrame(image, timing.runningNs);
    gst_video_frame_unmap(&frame);
    if (!status)
        return Fail(status.message);
    RaiseTo(m_writtenNs[kPictures], timing.streamEndNs);
    return GST_FLOW_OK;
}

GstFlowReturn RvfMuxSink::WriteSound(GstSample* sample)
{
    if (m_failed)
        return GST_FLOW_ERROR;
    if (!m_started)
        return Fail("The sound stream started before the output file was opened.");
    Timing timing{};
    if (!TimeOf(sample, &timing))
        return GST_FLOW_OK;
    GstMapInfo map;
    GstBuffer* buffer = gst_sample_get_buffer(sample);
    if (!gst_buffer_map(buffer, &map, GST_MAP_READ))
        return Fail("The sound of this file could not be read.");
    const rvf::Status status = m_writer.AddMp3(map.data, map.size, timing.runningNs);
    gst_buffer_unmap(buffer, &map);
    if (!status)
        return Fail(status.message);
    RaiseTo(m_writtenNs[kSound], timing.streamEndNs);
    return GST_FLOW_OK;
}

int64_t RvfMuxSink::PositionNs() const
{
    const int64_t pictures = m_writtenNs[kPictures].load();
    const int64_t sound = m_writtenNs[kSound].load();
    // With one input its own time counts; with none this returns the sound's initial -1.
    if (!HasPictures() || !HasSound())
        return HasPictures() ? pictures : sound;
    const bool picturesDone = m_inputDone[kPictures].load();
    const bool soundDone = m_inputDone[kSound].load();
    // Say pictures stand at 4.0 s and sound at 3.5 s. While both run the answer is 3.5; once the
    // sound has ended it is 4.0, and it stays 4.0 when both have ended. An input that has written
    // nothing yet holds the minimum at -1.
    if (picturesDone == soundDone)
        return picturesDone ? std::max(pictures, sound) : std::min(pictures, sound);
    return picturesDone ? sound : pictures;
}

void RvfMuxSink::InputEnded(Input input)
{
    // Set before the lock and even if the file is lost, since the position and InputsEnded ask
    // whether the input is over, not whether its end was written.
    m_inputDone[input] = true;
    std::lock_guard lock(m_mutex);
    m_ended[input] = true;
    if (!m_opened || m_failed)
        return;  // Start writes the end, or the file is lost anyway
    rvf::Status status = EndInput(input);
    if (!status) {
        Fail(status.message);
        return;
    }
    FinishIfAllEnded();
}

rvf::Status RvfMuxSink::EndInput(Input input)
{
    // Marked before the call, so an end that fails is not tried again.
    m_endWritten[input] = true;
    return input == kPictures ? m_writer.EndVideo() : m_writer.EndAudio();
}

void RvfMuxSink::FinishIfAllEnded()
{
    if (m_failed || m_finished)
        return;
    // Only inputs that were made are waited for: a file with sound alone finishes at the sound's
    // end.
    for (Input input : {kPictures, kSound})
        if (Expects(input) && !m_endWritten[input])
            return;
    const rvf::Status status = m_writer.Finish();
    if (!status) {
        Fail(status.message);
        return;
    }
    // Set before the message is posted, so that whoever receives it already sees Finished() as
    // true and a later Abandon leaves the file alone.
    m_finished = true;
    gst_element_post_message(m_reporter,
                             gst_message_new_application(GST_OBJECT(m_reporter),
                                                         gst_structure_new_empty(kFinishedMessage)));
}

GstFlowReturn RvfMuxSink::Fail(const std::string& message)
{
    // The exchange lets only the first failure through to the bus; later ones, from either thread,
    // just stop their stream. No lock is taken here, because callers may already hold m_mutex.
    if (m_failed.exchange(true))
        return GST_FLOW_ERROR;
    GError* error = g_error_new_literal(GST_RESOURCE_ERROR, GST_RESOURCE_ERROR_WRITE, message.c_str());
    gst_element_post_message(m_reporter, gst_message_new_error(GST_OBJECT(m_reporter), error, nullptr));
    // The message holds its own copy of the error.
    g_error_free(error);
    return GST_FLOW_ERROR;
}

}  // namespace platform
