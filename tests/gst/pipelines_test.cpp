// The plugin's elements in pipelines of GStreamer's own making, as someone
// who scripts GStreamer builds them: the file they write, and what a
// failure leaves.
#include "gst/plugin.h"
#include "rvf/reader.h"
#include "tests/support/ffmpeg_clips.h"
#include "tests/support/run_program.h"
#include "tests/support/scratch_dir.h"

#include <gst/gst.h>
#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <functional>
#include <mutex>
#include <string>

namespace {

using movlark_test::ClipKind;
using movlark_test::ScratchDir;

class Pipelines : public ::testing::Test {
protected:
    static void SetUpTestSuite()
    {
        gst_init(nullptr, nullptr);
        ASSERT_TRUE(gstmovlark::RegisterForThisProgram());
    }
};

struct RunEnd {
    bool ended = false;   // end of stream
    std::string error;    // or the first error's text
};

// Runs `description` to its end. Paths go in as properties of named
// elements, never into the description's text.
// `whilePaused`, when given, acts on the prerolled pipeline before it plays
// and says whether that worked.
RunEnd RunPipeline(const std::string& description, const std::string& input, const std::string& output,
           double frameRate = 0, const std::function<bool(GstElement*)>& whilePaused = {})
{
    GError* parseError = nullptr;
    GstElement* pipeline = gst_parse_launch(description.c_str(), &parseError);
    EXPECT_EQ(parseError, nullptr) << (parseError ? parseError->message : "");
    g_clear_error(&parseError);
    RunEnd end;
    if (!pipeline)
        return end;
    GstElement* source = gst_bin_get_by_name(GST_BIN(pipeline), "in");
    GstElement* sink = gst_bin_get_by_name(GST_BIN(pipeline), "out");
    g_object_set(source, "location", input.c_str(), nullptr);
    g_object_set(sink, "location", output.c_str(), nullptr);
    if (frameRate > 0) {
        GstElement* mux = gst_bin_get_by_name(GST_BIN(pipeline), "m");
        g_object_set(mux, "frame-rate", frameRate, nullptr);
        gst_object_unref(mux);
    }
    gst_object_unref(source);
    gst_object_unref(sink);
    if (whilePaused) {
        gst_element_set_state(pipeline, GST_STATE_PAUSED);
        // A bound for a preroll that hangs, as below.
        EXPECT_EQ(gst_element_get_state(pipeline, nullptr, nullptr, 120 * GST_SECOND), GST_STATE_CHANGE_SUCCESS);
        EXPECT_TRUE(whilePaused(pipeline));
    }
    gst_element_set_state(pipeline, GST_STATE_PLAYING);
    GstBus* bus = gst_element_get_bus(pipeline);
    // A bound for a run that hangs, not a measure of speed.
    GstMessage* message = gst_bus_timed_pop_filtered(bus, 120 * GST_SECOND,
                                                     static_cast<GstMessageType>(GST_MESSAGE_EOS | GST_MESSAGE_ERROR));
    if (message && GST_MESSAGE_TYPE(message) == GST_MESSAGE_ERROR) {
        GError* error = nullptr;
        gst_message_parse_error(message, &error, nullptr);
        end.error = error ? error->message : "?";
        g_clear_error(&error);
    } else {
        end.ended = message != nullptr;
    }
    if (message)
        gst_message_unref(message);
    gst_object_unref(bus);
    gst_element_set_state(pipeline, GST_STATE_NULL);
    gst_object_unref(pipeline);
    return end;
}

const ClipKind kPicturesAndSound = {"mpeg4_mp3.avi", true, true, {"-c:v", "mpeg4", "-c:a", "libmp3lame"}};
const ClipKind kPicturesOnly = {"h264.mp4", true, false, {"-c:v", "libx264", "-pix_fmt", "yuv420p"}};

// The pipeline of the README, with GStreamer's file sink and with ours; and
// pictures alone at a rate of the script's choosing.
TEST_F(Pipelines, TheMuxerWritesAFileThePlayerPlays)
{
    ScratchDir dir;
    const std::string both = dir.File(kPicturesAndSound.name);
    const std::string pictures = dir.File(kPicturesOnly.name);
    ASSERT_TRUE(movlark_test::MakeClip(both, kPicturesAndSound));
    ASSERT_TRUE(movlark_test::MakeClip(pictures, kPicturesOnly));
    const std::string withSound =
        "filesrc name=in ! decodebin name=d d. ! queue ! videoconvert ! rvfmux name=m ! SINK name=out "
        "d. ! queue ! audioconvert ! lamemp3enc ! mpegaudioparse ! m.";
    const struct {
        std::string description;
        std::string input;
        double rate;
        bool sound;
    } cases[] = {
        {withSound, both, 0, true},
        {"filesrc name=in ! decodebin ! videoconvert ! rvfmux name=m ! SINK name=out", pictures, 25, false},
    };
    for (const char* sinkName : {"filesink", "rvffilesink"}) {
        for (const auto& c : cases) {
            std::string description = c.description;
            description.replace(description.find("SINK"), 4, sinkName);
            SCOPED_TRACE(description);
            const std::string output = dir.File("out.rvf");
            const RunEnd end = RunPipeline(description, c.input, output, c.rate);
            ASSERT_TRUE(end.ended) << end.error;
            rvf::Reader reader;
            ASSERT_TRUE(reader.Open(output));
            EXPECT_TRUE(reader.Playable());
            EXPECT_GT(reader.FrameCount(), 0);
            EXPECT_EQ(reader.Summary().mp3Frames > 0, c.sound);
            if (c.rate > 0) {
                EXPECT_NEAR(double(reader.Summary().framesShown) / reader.Summary().videoSeconds, c.rate, 0.5);
            }
        }
    }
}

// A script that pauses its pipeline, seeks to a part of the input and then
// plays it: the file holds the part alone, pictures and sound, with either
// sink after the muxer.
TEST_F(Pipelines, ASeekWhilePausedWritesThePartAlone)
{
    ScratchDir dir;
    ClipKind kind = kPicturesAndSound;
    kind.seconds = 3;
    const std::string clip = dir.File(kind.name);
    ASSERT_TRUE(movlark_test::MakeClip(clip, kind));
    for (const char* sinkName : {"filesink", "rvffilesink"}) {
        const std::string description =
            "filesrc name=in ! decodebin name=d d. ! queue ! videoconvert ! rvfmux name=m ! " + std::string(sinkName) +
            " name=out d. ! queue ! audioconvert ! lamemp3enc ! mpegaudioparse ! m.";
        SCOPED_TRACE(description);
        const std::string output = dir.File("part.rvf");
        const RunEnd end = RunPipeline(description, clip, output, 0, [](GstElement* pipeline) {
            return gst_element_seek(pipeline, 1.0, GST_FORMAT_TIME,
                                    static_cast<GstSeekFlags>(GST_SEEK_FLAG_FLUSH | GST_SEEK_FLAG_ACCURATE),
                                    GST_SEEK_TYPE_SET, GST_SECOND, GST_SEEK_TYPE_SET, 2 * GST_SECOND);
        });
        ASSERT_TRUE(end.ended) << end.error;
        rvf::Reader reader;
        ASSERT_TRUE(reader.Open(output));
        EXPECT_TRUE(reader.Playable());
        EXPECT_NEAR(reader.Summary().videoSeconds, 1, 0.1);
        EXPECT_NEAR(reader.Summary().audioSeconds, 1, 0.1);
    }
}

// A demuxer pushes both streams from one thread, in the file's time order,
// into small queues: the muxer must take them in time order too. An MP3
// stream has 38 frames a second against 25 pictures, so taking one of each
// fills the sound's queue, the demuxer waits on it and the muxer on a
// picture that never comes.
TEST_F(Pipelines, TheMuxerTakesItsInputsInTimeOrder)
{
    ScratchDir dir;
    ClipKind kind = kPicturesAndSound;
    kind.seconds = 6;
    const std::string clip = dir.File(kind.name);
    ASSERT_TRUE(movlark_test::MakeClip(clip, kind));
    const std::string description =
        "filesrc name=in ! avidemux name=d d.video_0 ! queue ! decodebin ! videoconvert ! rvfmux name=m ! "
        "filesink name=out d.audio_0 ! queue max-size-buffers=20 max-size-bytes=0 max-size-time=0 ! "
        "mpegaudioparse ! m.";
    const std::string output = dir.File("out.rvf");
    const RunEnd end = RunPipeline(description, clip, output);
    ASSERT_TRUE(end.ended) << end.error;
    rvf::Reader reader;
    ASSERT_TRUE(reader.Open(output));
    EXPECT_TRUE(reader.Playable());
    EXPECT_NEAR(reader.Summary().videoSeconds, kind.seconds, 0.1);
    EXPECT_NEAR(reader.Summary().audioSeconds, kind.seconds, 0.1);
}

// While the element is held (paused), each input takes one buffer and then
// keeps its sender waiting: a flushing seek and going down must let the
// sender go, and the flush must leave room again. The pictures' times stand
// still, as a damaged file's can, so the bound is the element's count of
// what an input holds, not a time level.
TEST_F(Pipelines, AHeldInputTakesOneBufferAndLetsItsSenderGo)
{
    GError* parseError = nullptr;
    GstElement* pipeline = gst_parse_launch(
        "videotestsrc name=src num-buffers=500 ! video/x-raw,format=I420,width=64,height=48 ! rvfmux ! fakesink",
        &parseError);
    ASSERT_EQ(parseError, nullptr) << parseError->message;
    struct Sent {
        std::mutex mutex;
        std::condition_variable changed;
        int count = 0;
    } sent;
    GstElement* source = gst_bin_get_by_name(GST_BIN(pipeline), "src");
    GstPad* out = gst_element_get_static_pad(source, "src");
    gst_pad_add_probe(
        out, GST_PAD_PROBE_TYPE_BUFFER,
        [](GstPad*, GstPadProbeInfo* info, gpointer data) {
            GstBuffer* buffer = gst_buffer_make_writable(GST_PAD_PROBE_INFO_BUFFER(info));
            GST_BUFFER_PTS(buffer) = 0;
            GST_BUFFER_DURATION(buffer) = GST_CLOCK_TIME_NONE;
            GST_PAD_PROBE_INFO_DATA(info) = buffer;
            auto* sent = static_cast<Sent*>(data);
            std::lock_guard lock(sent->mutex);
            ++sent->count;
            sent->changed.notify_all();
            return GST_PAD_PROBE_OK;
        },
        &sent, nullptr);
    gst_object_unref(out);
    gst_object_unref(source);
    // The second picture is the first the input keeps waiting; bounds for
    // a sender that hangs, not measures of speed.
    const auto sentAtLeast = [&](int count) {
        std::unique_lock lock(sent.mutex);
        const bool reached = sent.changed.wait_for(lock, std::chrono::seconds(60), [&] { return sent.count >= count; });
        return reached ? sent.count : -1;
    };
    gst_element_set_state(pipeline, GST_STATE_PAUSED);
    EXPECT_EQ(sentAtLeast(2), 2);
    ASSERT_TRUE(gst_element_seek_simple(pipeline, GST_FORMAT_TIME, GST_SEEK_FLAG_FLUSH, 0));
    EXPECT_EQ(sentAtLeast(4), 4);
    gst_element_set_state(pipeline, GST_STATE_NULL);
    gst_object_unref(pipeline);
}

// A file that cannot be made, and a stream that ends without the muxer's
// mark of a whole file: a message a user can read, no file left behind and
// what was at the location untouched.
TEST_F(Pipelines, AFailureIsTextAUserCanReadAndLeavesNoFile)
{
    ScratchDir dir;
    const std::string clip = dir.File(kPicturesOnly.name);
    ASSERT_TRUE(movlark_test::MakeClip(clip, kPicturesOnly));
    const std::string missingFolder = dir.File("missing/out.rvf");
    RunEnd end = RunPipeline("filesrc name=in ! decodebin ! videoconvert ! rvfmux ! rvffilesink name=out", clip, missingFolder);
    EXPECT_FALSE(end.ended);
    EXPECT_NE(end.error.find("Could not create \"" + missingFolder + "\""), std::string::npos) << end.error;

    const std::string earlier = dir.File("earlier.rvf");
    movlark_test::WriteFile(earlier, "an earlier file");
    end = RunPipeline("filesrc name=in ! rvffilesink name=out", clip, earlier);
    EXPECT_FALSE(end.ended);
    EXPECT_NE(end.error.find("was not finished"), std::string::npos) << end.error;
    EXPECT_EQ(movlark_test::ReadFile(earlier), "an earlier file");
    EXPECT_EQ(dir.Entries(), (std::vector<std::string>{"earlier.rvf", kPicturesOnly.name}));
}

}  // namespace
