// Our demultiplexers in decodebin, as the program's graph plugs them: the
// pictures' one parser sits inside the demultiplexer, before decodebin's
// multiqueue; the pictures cross it parsed, one buffer a picture (not one
// a 2 KB pack, as a program stream has them); every picture and the sound
// come out. And decodebin's own parser is passed over only where it adds
// nothing.
#include "gst/plugin.h"
#include "gst/parsing_demux.h"
#include "tests/support/ffmpeg_clips.h"
#include "tests/support/scratch_dir.h"

#include <gst/gst.h>
#include <gtest/gtest.h>

#include <atomic>
#include <cmath>
#include <map>
#include <mutex>
#include <string>

namespace {

using movlark_test::ClipKind;
using movlark_test::ScratchDir;

// The elements are registered once for the whole suite, before its first test, since the registry
// belongs to the process and both tests look elements up by factory name.
class ParsingDemux : public ::testing::Test {
protected:
    static void SetUpTestSuite()
    {
        gst_init(nullptr, nullptr);
        ASSERT_TRUE(gstmovlark::RegisterForThisProgram());
    }
};

// Filled by signal handlers and pad probes, which can run on several streaming threads at once:
// the maps are guarded by the mutex, while the counters are atomic so that a probe takes no lock
// for a buffer.
struct Seen {
    std::mutex mutex;
    std::map<std::string, int> made;  // elements decodebin made, by factory
    std::map<std::string, std::string> madeIn;  // and the factory of the bin each went into
    std::atomic<int> picturesQueued{0};  // buffers into the multiqueue's picture input
    std::atomic<int> picturesOut{0};
    std::atomic<int> soundOut{0};
};

// Goes by the caps in force on the pad now. A pad that has none yet counts as not a picture.
bool IsPicture(GstPad* pad)
{
    GstCaps* caps = gst_pad_get_current_caps(pad);
    const bool picture = caps && g_str_has_prefix(gst_structure_get_name(gst_caps_get_structure(caps, 0)), "video/");
    if (caps)
        gst_caps_unref(caps);
    return picture;
}

// The caps are looked at for each buffer, not once when the probe is added, because a newly added
// queue input has no caps until its stream starts.
GstPadProbeReturn CountQueued(GstPad* pad, GstPadProbeInfo*, gpointer seen)
{
    if (IsPicture(pad))
        ++static_cast<Seen*>(seen)->picturesQueued;
    return GST_PAD_PROBE_OK;
}

// A multiqueue pairs each input with an output, and both are announced through this signal.
// Probing the outputs as well would count each picture twice.
void WatchQueueInput(GstElement*, GstPad* pad, gpointer seen)
{
    if (GST_PAD_DIRECTION(pad) == GST_PAD_SINK)
        gst_pad_add_probe(pad, GST_PAD_PROBE_TYPE_BUFFER, &CountQueued, seen, nullptr);
}

// Runs for elements added at any depth below the pipeline, so it also sees a parser inside a
// demultiplexer's own bin. The queue must be watched from here, as it is added: an input that
// appeared before the handler was connected would go uncounted.
void RecordElement(GstBin*, GstBin* bin, GstElement* element, gpointer data)
{
    auto* seen = static_cast<Seen*>(data);
    GstElementFactory* factory = gst_element_get_factory(element);
    if (!factory)
        return;
    const std::string name = GST_OBJECT_NAME(factory);
    if (name == "multiqueue")
        g_signal_connect(element, "pad-added", G_CALLBACK(WatchQueueInput), seen);
    GstElementFactory* binFactory = gst_element_get_factory(GST_ELEMENT(bin));
    std::lock_guard lock(seen->mutex);
    ++seen->made[name];
    // A second element of the same factory would overwrite the first one's bin, so this entry is
    // conclusive only when the count in made is 1.
    seen->madeIn[name] = binFactory ? GST_OBJECT_NAME(binFactory) : "";
}

// The answers are plain numbers because decodebin keeps this enum out of its public headers.
// Skipping passes over this one factory, and decodebin goes on to the next candidate for the same
// pad.
gint SkipWhatAddsNothing(GstElement*, GstPad*, GstCaps* caps, GstElementFactory* factory, gpointer)
{
    return gstmovlark::ParserAddsNothing(caps, factory) ? 2 : 0;  // "skip" : "try"
}

GstPadProbeReturn CountOut(GstPad* pad, GstPadProbeInfo*, gpointer seen)
{
    ++(IsPicture(pad) ? static_cast<Seen*>(seen)->picturesOut : static_cast<Seen*>(seen)->soundOut);
    return GST_PAD_PROBE_OK;
}

// Called while the pipeline is already starting, so the new sink has to be brought to its state by
// hand. The sink goes into the pipeline before the link, since pads link only within a common
// parent.
void EndInASink(GstElement* decodebin, GstPad* pad, gpointer seen)
{
    GstElement* sink = gst_element_factory_make("fakesink", nullptr);
    // Without sync the run isn't held to the clip's own pace, and without async a late sink
    // doesn't make the pipeline wait for it to preroll.
    g_object_set(sink, "sync", FALSE, "async", FALSE, nullptr);
    gst_bin_add(GST_BIN(GST_ELEMENT_PARENT(decodebin)), sink);
    gst_element_sync_state_with_parent(sink);
    GstPad* input = gst_element_get_static_pad(sink, "sink");
    gst_pad_link(pad, input);
    gst_object_unref(input);
    gst_pad_add_probe(pad, GST_PAD_PROBE_TYPE_BUFFER, &CountOut, seen, nullptr);
}

TEST_F(ParsingDemux, PicturesAreParsedOnceBeforeTheQueueAndCrossItWhole)
{
    ScratchDir dir;
    const struct {
        ClipKind kind;
        const char* demuxer;
        const char* parser;
    } cases[] = {
        // Pictures of several packs each, as on a DVD.
        {{"mpeg2.vob", true, true, {"-c:v", "mpeg2video", "-b:v", "6M", "-c:a", "mp2", "-f", "vob"}, 1.0, "720x576"},
         gstmovlark::kProgramStreamDemuxName, "mpegvideoparse"},
        {{"mpeg1.mpg", true, true, {"-c:v", "mpeg1video", "-b:v", "3M", "-c:a", "mp2", "-f", "mpeg"}, 1.0, "352x288"},
         gstmovlark::kProgramStreamDemuxName, "mpegvideoparse"},
        {{"divx.avi", true, true, {"-c:v", "mpeg4", "-bf", "2", "-vtag", "DX50", "-c:a", "libmp3lame"}, 1.0, "320x240"},
         gstmovlark::kAviDemuxName, "mpeg4videoparse"},
    };
    for (const auto& [kind, demuxer, parser] : cases) {
        SCOPED_TRACE(kind.name);
        const std::string clip = dir.File(kind.name);
        ASSERT_TRUE(movlark_test::MakeClip(clip, kind));
        Seen seen;
        GstElement* pipeline = gst_pipeline_new(nullptr);
        GstElement* source = gst_element_factory_make("filesrc", nullptr);
        GstElement* decodebin = gst_element_factory_make("decodebin", nullptr);
        g_object_set(source, "location", clip.c_str(), nullptr);
        gst_bin_add_many(GST_BIN(pipeline), source, decodebin, nullptr);
        gst_element_link(source, decodebin);
        // The handlers are connected before the state change, because decodebin starts choosing
        // elements as soon as data flows.
        g_signal_connect(pipeline, "deep-element-added", G_CALLBACK(RecordElement), &seen);
        g_signal_connect(decodebin, "autoplug-select", G_CALLBACK(SkipWhatAddsNothing), nullptr);
        g_signal_connect(decodebin, "pad-added", G_CALLBACK(EndInASink), &seen);
        gst_element_set_state(pipeline, GST_STATE_PLAYING);
        // The pipeline posts end of stream only after all its sinks have reached it, so both the
        // picture and the sound counts are complete by then.
        GstBus* bus = gst_element_get_bus(pipeline);
        // A bound for a run that hangs, not a measure of speed.
        GstMessage* end = gst_bus_timed_pop_filtered(bus, 60 * GST_SECOND,
                                                     static_cast<GstMessageType>(GST_MESSAGE_EOS | GST_MESSAGE_ERROR));
        ASSERT_NE(end, nullptr);
        EXPECT_EQ(GST_MESSAGE_TYPE(end), GST_MESSAGE_EOS);
        gst_message_unref(end);
        gst_object_unref(bus);
        // Going to NULL stops the streaming threads. The maps can then be read below without the
        // lock, and no probe can touch seen after it goes out of scope.
        gst_element_set_state(pipeline, GST_STATE_NULL);
        gst_object_unref(pipeline);

        // Rounded, so that a product just under a whole number doesn't lose a picture: at 25
        // frames a second, a clip of 1.0 second gives 25.
        const int pictures = static_cast<int>(std::lround(kind.seconds * movlark_test::kClipFramesPerSecond));
        EXPECT_EQ(seen.made[demuxer], 1);
        // A parser plugged by decodebin as well as the one inside the demultiplexer would make
        // this 2.
        EXPECT_EQ(seen.made[parser], 1);
        EXPECT_EQ(seen.madeIn[parser], demuxer);
        // At 6 Mbit/s and 25 pictures a second, a picture averages 30,000 bytes, or about 15 packs
        // of 2 KB. Unparsed, the first clip would put many times this number of buffers into the
        // queue.
        EXPECT_EQ(seen.picturesQueued.load(), pictures);
        EXPECT_EQ(seen.picturesOut.load(), pictures);
        EXPECT_GT(seen.soundOut.load(), 0);
    }
}

// Asks the decision function directly, with no pipeline. The first two cases differ only in the
// parsed field and the next two only in alignment, so each pair shows one field turning the
// answer; the last reuses the first case's caps with another factory.
TEST_F(ParsingDemux, DecodebinsParserIsPassedOverOnlyWhereItAddsNothing)
{
    const struct {
        const char* caps;
        const char* factory;
        bool addsNothing;
    } cases[] = {
        {"video/mpeg, mpegversion=(int)2, systemstream=(boolean)false, parsed=(boolean)true", "mpegvideoparse", true},
        {"video/mpeg, mpegversion=(int)2, systemstream=(boolean)false", "mpegvideoparse", false},
        {"video/x-h264, stream-format=(string)byte-stream, alignment=(string)au, parsed=(boolean)true", "h264parse",
         true},
        // Our decoder takes whole pictures: the parser would make them.
        {"video/x-h264, stream-format=(string)byte-stream, alignment=(string)nal, parsed=(boolean)true", "h264parse",
         false},
        // Not a parser.
        {"video/mpeg, mpegversion=(int)2, systemstream=(boolean)false, parsed=(boolean)true", "movlarkpicturedec",
         false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.caps) + " / " + c.factory);
        GstCaps* caps = gst_caps_from_string(c.caps);
        GstElementFactory* factory = gst_element_factory_find(c.factory);
        // Stops at a factory that isn't installed, before a null pointer reaches the call below.
        ASSERT_NE(factory, nullptr);
        EXPECT_EQ(gstmovlark::ParserAddsNothing(caps, factory), c.addsNothing);
        gst_object_unref(factory);
        gst_caps_unref(caps);
    }
}

}  // namespace
