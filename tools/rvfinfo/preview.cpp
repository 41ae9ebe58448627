#include "preview.h"

#include "gst_output.h"
#include "interrupt_cleanup.h"
#include "lcd_picture.h"

#include "rvf/format.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <numeric>

namespace rvfinfo {

namespace {

struct Container {
    const char* extension;
    std::initializer_list<const char*> videoEncoders;
    std::initializer_list<const char*> audioEncoders;
    const char* muxer;
};

const Container kContainers[] = {
    {"webm", {"vp8enc"}, {"opusenc"}, "webmmux"},
    {"mp4", {"x264enc", "openh264enc"}, {"avenc_aac", "voaacenc"}, "mp4mux"},
};

// Fast settings, as a preview is watched once, at a quality that keeps every
// pixel's cell and the lines between them sharp.
void SetUpVideoEncoder(GstElement* encoder)
{
    const std::string name = GST_OBJECT_NAME(gst_element_get_factory(encoder));
    if (name == "vp8enc") {
        gst_util_set_object_arg(G_OBJECT(encoder), "deadline", "1");
        gst_util_set_object_arg(G_OBJECT(encoder), "cpu-used", "8");
        gst_util_set_object_arg(G_OBJECT(encoder), "end-usage", "cq");
        gst_util_set_object_arg(G_OBJECT(encoder), "cq-level", "10");
        gst_util_set_object_arg(G_OBJECT(encoder), "target-bitrate", "3000000");
        gst_util_set_object_arg(G_OBJECT(encoder), "threads", "4");
        gst_util_set_object_arg(G_OBJECT(encoder), "token-partitions", "2");
    } else if (name == "x264enc") {
        gst_util_set_object_arg(G_OBJECT(encoder), "speed-preset", "veryfast");
        gst_util_set_object_arg(G_OBJECT(encoder), "pass", "qual");
        gst_util_set_object_arg(G_OBJECT(encoder), "quantizer", "18");
    }
}

// The frame timer's rate as GStreamer's fraction.
void FrameRate(uint32_t frameTime, int& numerator, int& denominator)
{
    const uint64_t hz = static_cast<uint64_t>(rvf::kTimerHz);
    const uint64_t common = std::gcd(hz, static_cast<uint64_t>(frameTime));
    if (frameTime / common <= static_cast<uint64_t>(G_MAXINT)) {
        numerator = static_cast<int>(hz / common);
        denominator = static_cast<int>(frameTime / common);
    } else {
        gst_util_double_to_fraction(rvf::kTimerHz / frameTime, &numerator, &denominator);
    }
}

// What the two sources hand out, each from its own streaming thread: the
// pictures are painted as they are asked for; the sound, some 60 MB for an
// hour at 128 kbit/s, is read whole before the graph runs.
struct Feed {
    Feed(const rvf::Reader& reader, int64_t rounds) : playback(reader, rounds), rounds(rounds) {}

    LcdPlayback playback;
    RgbPicture canvas;
    uint32_t frameTime = 0;
    int64_t rounds;
    std::vector<uint8_t> mp3;
    uint64_t mp3Sent = 0;  // over all rounds
};

// The player starts a file that asks for it over again at its end: a still
// or a short clip is shown round after round for as long as this, at least,
// and no more often than the cap.
constexpr double kLoopedSeconds = 3.0;
constexpr int64_t kMostRounds = 1000;

int64_t RoundsShown(const rvf::Reader& reader)
{
    const double round = std::max(reader.Summary().videoSeconds, reader.Summary().audioSeconds);
    if (!(reader.GetHeader().flags & rvf::kFlagLoop) || round <= 0)
        return 1;
    return std::clamp<int64_t>(static_cast<int64_t>(std::ceil(kLoopedSeconds / round)), 1, kMostRounds);
}

GstClockTime FrameStart(const Feed& feed, int64_t index)
{
    return gst_util_uint64_scale(static_cast<uint64_t>(index) * feed.frameTime, GST_SECOND,
                                 static_cast<uint64_t>(rvf::kTimerHz));
}

void PushNextPicture(GstAppSrc* source, guint, gpointer data)
{
    Feed& feed = *static_cast<Feed*>(data);
    if (!feed.playback.Next()) {
        // A read error ends the stream too; the caller finds it in the playback.
        gst_app_src_end_of_stream(source);
        return;
    }
    PaintLcd(feed.playback.Panel(), feed.canvas, 0, 0);
    GstBuffer* buffer = gst_buffer_new_memdup(feed.canvas.rgb.data(), feed.canvas.rgb.size());
    const int64_t index = feed.playback.Index();
    GST_BUFFER_PTS(buffer) = FrameStart(feed, index);
    GST_BUFFER_DURATION(buffer) = FrameStart(feed, index + 1) - FrameStart(feed, index);
    gst_app_src_push_buffer(source, buffer);
}

void PushNextSound(GstAppSrc* source, guint, gpointer data)
{
    Feed& feed = *static_cast<Feed*>(data);
    // Each round's stream is pushed whole; the next round's starts a piece of its own.
    const uint64_t size = feed.mp3.size();
    if (size == 0 || feed.mp3Sent >= size * static_cast<uint64_t>(feed.rounds)) {
        gst_app_src_end_of_stream(source);
        return;
    }
    const size_t from = static_cast<size_t>(feed.mp3Sent % size);
    const size_t piece = std::min<size_t>(16384, feed.mp3.size() - from);
    gst_app_src_push_buffer(source, gst_buffer_new_memdup(feed.mp3.data() + from, piece));
    feed.mp3Sent += piece;
}

}  // namespace

rvf::Status WritePreview(const rvf::Reader& reader, const std::string& source, const std::string& target)
{
    const std::string extension = ExtensionOf(target);
    const Container* container = nullptr;
    for (const Container& known : kContainers)
        if (extension == known.extension)
            container = &known;
    if (!container)
        return rvf::Status::Error("cannot tell a video format from the name \"" + target +
                                  "\": a preview is written as .webm or .mp4");
    Feed feed(reader, RoundsShown(reader));
    if (const rvf::Status usable = feed.playback.Check(); !usable)
        return rvf::Status::Error("no preview of \"" + source + "\": " + usable.message);
    const bool sound = reader.Summary().mp3Frames > 0;
    if (sound) {
        if (const rvf::Status read = reader.ReadMp3(feed.mp3); !read)
            return rvf::Status::Error("no preview of \"" + source + "\": " + read.message);
    }
    const int width = PaintedSize(reader.FrameWidth()), height = PaintedSize(reader.FrameHeight());
    const uint8_t* background = feed.playback.Panel().Panel().unlitColour;
    // Even sides, which the encoders' halved colour planes need.
    feed.canvas = RgbPicture(width + width % 2, height + height % 2, background);
    feed.frameTime = reader.GetHeader().videoFrametime;

    const InterruptCleanup interrupts;
    Graph graph;
    if (!graph.Started())
        return graph.Error();
    int rateNumerator = 0, rateDenominator = 1;
    FrameRate(feed.frameTime, rateNumerator, rateDenominator);
    GstElement* pictures = graph.AddSource(
        gst_caps_new_simple("video/x-raw", "format", G_TYPE_STRING, "RGB", "width", G_TYPE_INT, feed.canvas.width,
                            "height", G_TYPE_INT, feed.canvas.height, "framerate", GST_TYPE_FRACTION, rateNumerator,
                            rateDenominator, "pixel-aspect-ratio", GST_TYPE_FRACTION, 1, 1, nullptr),
        PushNextPicture, &feed);
    GstElement* convert = graph.Add("videoconvert");
    GstElement* planes = graph.Add("capsfilter");
    GstElement* videoEncoder = graph.AddFirstOf(container->videoEncoders);
    GstElement* videoQueue = graph.Add("queue");
    GstElement* muxer = graph.Add(container->muxer);
    GstElement* sink = graph.Add("filesink");
    if (planes) {
        GstCaps* i420 = gst_caps_new_simple("video/x-raw", "format", G_TYPE_STRING, "I420", nullptr);
        g_object_set(planes, "caps", i420, nullptr);
        gst_caps_unref(i420);
    }
    if (videoEncoder)
        SetUpVideoEncoder(videoEncoder);
    graph.Chain({pictures, convert, planes, videoEncoder, videoQueue, muxer, sink});
    if (sound) {
        GstElement* mp3 = graph.AddSource(gst_caps_new_simple("audio/mpeg", "mpegversion", G_TYPE_INT, 1, nullptr),
                                          PushNextSound, &feed);
        GstElement* parse = graph.Add("mpegaudioparse");
        GstElement* decoder = graph.AddFirstOf({"mpg123audiodec", "avdec_mp3"});
        GstElement* audioConvert = graph.Add("audioconvert");
        GstElement* resample = graph.Add("audioresample");
        GstElement* audioEncoder = graph.AddFirstOf(container->audioEncoders);
        GstElement* audioQueue = graph.Add("queue");
        graph.Chain({mp3, parse, decoder, audioConvert, resample, audioEncoder, audioQueue, muxer});
    }
    return graph.WriteInto(sink, target, source, "the preview", [&] {
        const rvf::Status& read = feed.playback.Error();
        return read ? read : rvf::Status::Error("no preview of \"" + source + "\": " + read.message);
    });
}

}  // namespace rvfinfo
