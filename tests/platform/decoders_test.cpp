// Our decoders, picked by decodebin as the graph picks its decoders.
// Pictures (H.264, H.265, MPEG-4 part 2, MS-MPEG-4, WMV, H.263, FLV,
// MPEG-1/2): each picture comes out once, in display order, on time, at its
// size or the reduced one, and its grey picture is the one ffmpeg decodes
// from the same file in the same way. A conversion of these formats leaves
// the framework's libav plugin unloaded. AAC and WMA: the sound comes out
// whole, without gaps, as the tone it was.
#include "media_test_support.h"

#include "gst/picture_decoder.h"
#include "gst/sound_decoder.h"

#include <gst/app/gstappsink.h>
#include <gst/audio/audio.h>
#include <gst/gst.h>
#include <gst/video/video.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstdlib>
#include <optional>
#include <set>

using namespace media_test;

namespace {

struct Picture {
    GstClockTime pts;
    int width;
    int height;
    std::string grey;  // width x height, rows packed
};

struct Sound {
    GstClockTime pts;
    GstClockTime duration;
    GstAudioInfo info;
    std::vector<float> samples;  // interleaved, as floats
};

struct Decoded {
    std::set<std::string> factories;  // every element decodebin made
    std::vector<Picture> pictures;
    std::vector<Sound> sounds;
    std::string error;
    bool ended = false;
};

void RecordFactory(GstBin*, GstBin*, GstElement* element, gpointer decoded)
{
    if (GstElementFactory* factory = gst_element_get_factory(element))
        static_cast<Decoded*>(decoded)->factories.insert(GST_OBJECT_NAME(factory));
}

void LinkToSink(GstElement*, GstPad* pad, gpointer sink)
{
    GstPad* input = gst_element_get_static_pad(GST_ELEMENT(sink), "sink");
    if (!gst_pad_is_linked(input))
        gst_pad_link(pad, input);
    gst_object_unref(input);
}

Sound SoundOf(GstSample* sample)
{
    GstBuffer* buffer = gst_sample_get_buffer(sample);
    Sound sound{GST_BUFFER_PTS(buffer), GST_BUFFER_DURATION(buffer), {}, {}};
    gst_audio_info_from_caps(&sound.info, gst_sample_get_caps(sample));
    GstMapInfo map;
    if (!gst_buffer_map(buffer, &map, GST_MAP_READ))
        return sound;
    const GstAudioFormat format = GST_AUDIO_INFO_FORMAT(&sound.info);
    for (size_t at = 0; at + GST_AUDIO_INFO_WIDTH(&sound.info) / 8 <= map.size; at += GST_AUDIO_INFO_WIDTH(&sound.info) / 8) {
        if (format == GST_AUDIO_FORMAT_F32)
            sound.samples.push_back(*reinterpret_cast<const float*>(map.data + at));
        else if (format == GST_AUDIO_FORMAT_S16)
            sound.samples.push_back(*reinterpret_cast<const int16_t*>(map.data + at) / 32768.0f);
    }
    gst_buffer_unmap(buffer, &map);
    return sound;
}

// file ! decodebin ! `sink`, the decoders it chooses noted in `decoded`.
GstElement* DecodebinPipeline(const std::string& path, GstElement* sink, Decoded* decoded)
{
    GstElement* pipeline = gst_pipeline_new(nullptr);
    GstElement* source = gst_element_factory_make("filesrc", nullptr);
    GstElement* decoder = gst_element_factory_make("decodebin", nullptr);
    g_object_set(source, "location", path.c_str(), nullptr);
    g_object_set(sink, "sync", FALSE, nullptr);
    gst_bin_add_many(GST_BIN(pipeline), source, decoder, sink, nullptr);
    gst_element_link(source, decoder);
    g_signal_connect(pipeline, "deep-element-added", G_CALLBACK(RecordFactory), decoded);
    g_signal_connect(decoder, "pad-added", G_CALLBACK(LinkToSink), sink);
    return pipeline;
}

// file ! decodebin ! appsink, the pictures taken as the writer takes them.
Decoded DecodeWithDecodebin(const std::string& path)
{
    Decoded decoded;
    GstElement* sink = gst_element_factory_make("appsink", nullptr);
    GstElement* pipeline = DecodebinPipeline(path, sink, &decoded);
    gst_element_set_state(pipeline, GST_STATE_PLAYING);

    while (GstSample* sample = gst_app_sink_try_pull_sample(GST_APP_SINK(sink), 10 * GST_SECOND)) {
        GstCaps* caps = gst_sample_get_caps(sample);
        if (gst_structure_has_name(gst_caps_get_structure(caps, 0), "audio/x-raw")) {
            decoded.sounds.push_back(SoundOf(sample));
            gst_sample_unref(sample);
            continue;
        }
        GstVideoInfo info;
        GstVideoFrame frame;
        if (!gst_video_info_from_caps(&info, gst_sample_get_caps(sample)) ||
            !gst_video_frame_map(&frame, &info, gst_sample_get_buffer(sample), GST_MAP_READ)) {
            decoded.error = "a picture could not be mapped";
            gst_sample_unref(sample);
            break;
        }
        Picture picture{GST_BUFFER_PTS(gst_sample_get_buffer(sample)), GST_VIDEO_FRAME_WIDTH(&frame),
                        GST_VIDEO_FRAME_HEIGHT(&frame), {}};
        if (GST_VIDEO_FRAME_FORMAT(&frame) == GST_VIDEO_FORMAT_GRAY8) {
            const auto* plane = static_cast<const char*>(GST_VIDEO_FRAME_PLANE_DATA(&frame, 0));
            for (int y = 0; y < picture.height; ++y)
                picture.grey.append(plane + y * GST_VIDEO_FRAME_PLANE_STRIDE(&frame, 0), picture.width);
        }
        gst_video_frame_unmap(&frame);
        gst_sample_unref(sample);
        decoded.pictures.push_back(std::move(picture));
    }
    decoded.ended = gst_app_sink_is_eos(GST_APP_SINK(sink));
    GstBus* bus = gst_element_get_bus(pipeline);
    if (GstMessage* message = gst_bus_pop_filtered(bus, GST_MESSAGE_ERROR)) {
        GError* error = nullptr;
        gst_message_parse_error(message, &error, nullptr);
        decoded.error = error ? error->message : "error";
        g_clear_error(&error);
        gst_message_unref(message);
    }
    gst_object_unref(bus);
    gst_element_set_state(pipeline, GST_STATE_NULL);
    gst_object_unref(pipeline);
    return decoded;
}

// ffmpeg's grey pictures of the file in display order, decoded with
// `decoding` (the options ours decodes with): the luma of its 8-bit YUV,
// width x height bytes.
std::vector<std::string> ReferencePictures(const std::string& path, const std::vector<std::string>& decoding,
                                           int width, int height, const ScratchDir& dir)
{
    const std::string raw = dir.File("reference.gray");
    std::vector<std::string> argv = {"ffmpeg", "-hide_banner", "-loglevel", "error", "-nostdin", "-y"};
    argv.insert(argv.end(), decoding.begin(), decoding.end());
    argv.insert(argv.end(), {"-i", path, "-vf", "format=yuv420p,extractplanes=y", "-f", "rawvideo", "-pix_fmt",
                             "gray", raw});
    const int status = RunProgram(argv);
    std::vector<std::string> pictures;
    if (status != 0)
        return pictures;
    const std::string bytes = ReadFile(raw);
    const size_t size = static_cast<size_t>(width) * static_cast<size_t>(height);
    for (size_t at = 0; at + size <= bytes.size(); at += size)
        pictures.push_back(bytes.substr(at, size));
    return pictures;
}

double MeanDifference(const std::string& a, const std::string& b)
{
    if (a.size() != b.size() || a.empty())
        return 255;
    double sum = 0;
    for (size_t i = 0; i < a.size(); ++i)
        sum += std::abs(static_cast<int>(static_cast<uint8_t>(a[i])) - static_cast<int>(static_cast<uint8_t>(b[i])));
    return sum / static_cast<double>(a.size());
}

struct Case {
    ClipKind clip;
    int width;  // of the pictures that come out
    int height;
    std::vector<std::string> decoding;  // ffmpeg's input options that decode as ours does
};

// H.264 and H.265 without deblocking, at full size.
const std::vector<std::string> kUnfiltered = {"-skip_loop_filter", "all", "-flags2", "fast"};
// The older codecs at a half or a quarter of the size, down to the screen's.
const std::vector<std::string> kHalfSize = {"-lowres", "1"};
const std::vector<std::string> kQuarterSize = {"-lowres", "2"};
const std::vector<std::string> kFullSize = {};

// B-frames where the codec has them, so that decode order and display order differ.
const std::vector<std::string> kH264WithBFrames = {"-c:v", "libx264", "-preset", "veryfast", "-pix_fmt", "yuv420p",
                                                   "-x264-params", "bframes=3:b-adapt=0"};
const Case kCases[] = {
    {{"h264_bframes.mp4", true, false, kH264WithBFrames}, 176, 144, kUnfiltered},
    // Byte-stream, and a width the codec pads its rows beyond.
    {{"h264_bframes.ts", true, false, kH264WithBFrames, kClipSeconds, "180x100"}, 180, 100, kUnfiltered},
    {{"h265_bframes.mp4", true, false,
      {"-c:v", "libx265", "-x265-params", "log-level=error:bframes=3", "-pix_fmt", "yuv420p", "-tag:v", "hvc1"}},
     176, 144, kUnfiltered},
    {{"h265_bframes.mkv", true, false,
      {"-c:v", "libx265", "-x265-params", "log-level=error:bframes=3", "-pix_fmt", "yuv420p"}},
     176, 144, kUnfiltered},
    // Luma of more than 8 bits, brought down to 8; and colour coded as RGB.
    {{"h264_10bit.mkv", true, false, {"-c:v", "libx264", "-preset", "veryfast", "-pix_fmt", "yuv420p10le"}}, 176, 144,
     kUnfiltered},
    {{"h265_rgb.mkv", true, false, {"-c:v", "libx265", "-x265-params", "log-level=error", "-pix_fmt", "gbrp"}}, 176,
     144, kUnfiltered},
    // VP9 and VP8 in WebM with hidden reference pictures (VP9 sends each
    // with the next shown one as a superframe, VP8 in a packet of its own).
    {{"vp9_altref.webm", true, false,
      {"-c:v", "libvpx-vp9", "-deadline", "good", "-cpu-used", "8", "-auto-alt-ref", "1", "-lag-in-frames", "16"}},
     176, 144, kFullSize},
    {{"vp8_altref.webm", true, false,
      {"-c:v", "libvpx", "-deadline", "good", "-cpu-used", "8", "-auto-alt-ref", "1", "-lag-in-frames", "16"}},
     176, 144, kFullSize},
    // MPEG-4 part 2 as DivX 5 in AVI and as plain MPEG-4 in MP4: halved, and
    // quartered where even a quarter is larger than the screen.
    {{"mpeg4_bframes_divx.avi", true, false, {"-c:v", "mpeg4", "-bf", "2", "-vtag", "DX50"}, kClipSeconds, "320x240"},
     160, 120, kHalfSize},
    {{"mpeg4_bframes.mp4", true, false, {"-c:v", "mpeg4", "-bf", "2"}, kClipSeconds, "640x480"}, 160, 120,
     kQuarterSize},
    {{"msmpeg4v3.avi", true, false, {"-c:v", "msmpeg4"}, kClipSeconds, "320x240"}, 160, 120, kHalfSize},
    {{"wmv1.asf", true, false, {"-c:v", "wmv1"}, kClipSeconds, "320x240"}, 160, 120, kHalfSize},
    // WMV2's decoder has no reduced size.
    {{"wmv2.asf", true, false, {"-c:v", "wmv2"}, kClipSeconds, "320x240"}, 320, 240, kFullSize},
    {{"mpeg2_bframes.mpg", true, false, {"-c:v", "mpeg2video", "-bf", "2", "-f", "vob"}, kClipSeconds, "640x360"},
     160, 90, kQuarterSize},
    {{"mpeg2_bframes.ts", true, false, {"-c:v", "mpeg2video", "-bf", "2"}, kClipSeconds, "352x288"}, 176, 144,
     kHalfSize},
    // Five encoder threads cut the stream into the same packets on every
    // machine; these leave presentation times off some reordered frames.
    {{"mpeg1_bframes.mpg", true, false, {"-c:v", "mpeg1video", "-bf", "2", "-threads", "5", "-f", "mpeg"}, kClipSeconds,
      "320x240"},
     160, 120, kHalfSize},
    // Half of 176 x 144 would be narrower than the screen.
    {{"h263.3gp", true, false, {"-c:v", "h263"}}, 176, 144, kFullSize},
    {{"flv1.flv", true, false, {"-c:v", "flv"}, kClipSeconds, "320x240"}, 160, 120, kHalfSize},
};

void PrintTo(const Case& c, std::ostream* out) { *out << c.clip.name; }

class PictureDecoderOn : public ::testing::TestWithParam<Case> {};

TEST_P(PictureDecoderOn, IsChosenAndGivesEveryPictureOnceInDisplayOrder)
{
    const Case& c = GetParam();
    const std::string clip = Clip(c.clip);
    const Decoded decoded = DecodeWithDecodebin(clip);
    EXPECT_TRUE(decoded.error.empty()) << decoded.error;
    EXPECT_TRUE(decoded.ended);
    EXPECT_TRUE(decoded.factories.count(gstmovlark::kPictureDecoderName));
    for (const std::string& factory : decoded.factories)
        EXPECT_FALSE(g_str_has_prefix(factory.c_str(), "avdec_")) << factory;

    const int expected = static_cast<int>(std::lround(kClipSeconds * kClipFramesPerSecond));
    ASSERT_EQ(static_cast<int>(decoded.pictures.size()), expected);
    ScratchDir dir;
    const std::vector<std::string> reference = ReferencePictures(clip, c.decoding, c.width, c.height, dir);
    ASSERT_EQ(static_cast<int>(reference.size()), expected);
    const GstClockTime first = decoded.pictures.front().pts;
    ASSERT_TRUE(GST_CLOCK_TIME_IS_VALID(first));
    for (int i = 0; i < expected; ++i) {
        const Picture& picture = decoded.pictures[static_cast<size_t>(i)];
        EXPECT_EQ(picture.width, c.width) << "picture " << i;
        EXPECT_EQ(picture.height, c.height) << "picture " << i;
        // On its own time: the rate's step from the first.
        const GstClockTime step = GST_SECOND / kClipFramesPerSecond;
        EXPECT_NEAR(static_cast<double>(picture.pts - first), static_cast<double>(i * step), GST_MSECOND)
            << "picture " << i;
        // It is ffmpeg's picture of the same place, and no other is closer.
        // An encoder may repeat a picture exactly (x265 did, in RGB under a
        // two-CPU affinity): the order of two equal pictures cannot be told.
        const std::string& same = reference[static_cast<size_t>(i)];
        const double own = MeanDifference(picture.grey, same);
        EXPECT_LT(own, 1.0) << "picture " << i;
        for (int j = 0; j < expected; ++j) {
            if (j != i && reference[static_cast<size_t>(j)] != same) {
                EXPECT_LT(own, MeanDifference(picture.grey, reference[static_cast<size_t>(j)]))
                    << "picture " << i << " looks like reference " << j;
            }
        }
    }
}

INSTANTIATE_TEST_SUITE_P(Clips, PictureDecoderOn, ::testing::ValuesIn(kCases), [](const auto& info) {
    return movlark_test::TestNameOf(info.param.clip.name);
});

// ---- Key pictures only, as the border search decodes -------------------------

// Key frames that went into the decoder since the last seek.
GstPadProbeReturn CountKeyFrames(GstPad*, GstPadProbeInfo* info, gpointer count)
{
    auto* keys = static_cast<std::atomic<int>*>(count);
    if (GstBuffer* buffer = GST_PAD_PROBE_INFO_BUFFER(info); buffer && (info->type & GST_PAD_PROBE_TYPE_BUFFER)) {
        if (!GST_BUFFER_FLAG_IS_SET(buffer, GST_BUFFER_FLAG_DELTA_UNIT))
            ++*keys;
    } else if (GST_EVENT_TYPE(GST_PAD_PROBE_INFO_EVENT(info)) == GST_EVENT_FLUSH_STOP) {
        *keys = 0;
    }
    return GST_PAD_PROBE_OK;
}

void AskForKeyPicturesOnly(GstBin*, GstBin*, GstElement* element, gpointer count)
{
    if (!g_object_class_find_property(G_OBJECT_GET_CLASS(element), "key-pictures-only"))
        return;
    g_object_set(element, "key-pictures-only", TRUE, nullptr);
    GstPad* input = gst_element_get_static_pad(element, "sink");
    gst_pad_add_probe(input, static_cast<GstPadProbeType>(GST_PAD_PROBE_TYPE_BUFFER | GST_PAD_PROBE_TYPE_EVENT_FLUSH),
                      &CountKeyFrames, count, nullptr);
    gst_object_unref(input);
}

// file ! decodebin ! appsink, paused: the picture held after each seek.
class PausedDecode {
public:
    PausedDecode(const std::string& path, bool keyPicturesOnly)
        : m_sink(gst_element_factory_make("appsink", nullptr)), m_pipeline(DecodebinPipeline(path, m_sink, &m_decoded))
    {
        if (keyPicturesOnly)
            g_signal_connect(m_pipeline, "deep-element-added", G_CALLBACK(AskForKeyPicturesOnly), &m_keyFramesIn);
        gst_element_set_state(m_pipeline, GST_STATE_PAUSED);
    }
    ~PausedDecode()
    {
        gst_element_set_state(m_pipeline, GST_STATE_NULL);
        gst_object_unref(m_pipeline);
    }
    PausedDecode(const PausedDecode&) = delete;
    PausedDecode& operator=(const PausedDecode&) = delete;

    bool Decodes(const char* factory) const { return m_decoded.factories.count(factory) > 0; }
    // Key frames the decoder took since the last seek (with key pictures
    // only).
    int KeyFramesIn() const { return m_keyFramesIn.load(); }

    std::optional<Picture> SeekTo(GstClockTime at)
    {
        if (!gst_element_seek_simple(m_pipeline, GST_FORMAT_TIME,
                                     static_cast<GstSeekFlags>(GST_SEEK_FLAG_FLUSH | GST_SEEK_FLAG_KEY_UNIT |
                                                               GST_SEEK_FLAG_SNAP_BEFORE),
                                     static_cast<gint64>(at)))
            return std::nullopt;
        return Held();
    }

    // The picture the pipeline holds once it has come to rest, or none.
    std::optional<Picture> Held()
    {
        if (gst_element_get_state(m_pipeline, nullptr, nullptr, 10 * GST_SECOND) != GST_STATE_CHANGE_SUCCESS)
            return std::nullopt;
        GstSample* sample = gst_app_sink_try_pull_preroll(GST_APP_SINK(m_sink), 0);
        if (!sample)
            return std::nullopt;
        std::optional<Picture> picture;
        GstVideoInfo info;
        GstVideoFrame frame;
        if (gst_video_info_from_caps(&info, gst_sample_get_caps(sample)) &&
            gst_video_frame_map(&frame, &info, gst_sample_get_buffer(sample), GST_MAP_READ)) {
            picture = Picture{GST_BUFFER_PTS(gst_sample_get_buffer(sample)), GST_VIDEO_FRAME_WIDTH(&frame),
                              GST_VIDEO_FRAME_HEIGHT(&frame), {}};
            const auto* plane = static_cast<const char*>(GST_VIDEO_FRAME_PLANE_DATA(&frame, 0));
            for (int y = 0; y < picture->height; ++y)
                picture->grey.append(plane + y * GST_VIDEO_FRAME_PLANE_STRIDE(&frame, 0), picture->width);
            gst_video_frame_unmap(&frame);
        }
        gst_sample_unref(sample);
        return picture;
    }

private:
    Decoded m_decoded;
    std::atomic<int> m_keyFramesIn{0};
    GstElement* m_sink;
    GstElement* m_pipeline;
};

// Two seconds, a key picture every ten, B-frames (or VP9's hidden
// pictures) between: decoded as usual, a key picture comes out only once
// later pictures have gone in after it.
std::vector<std::string> WithTenPictureGops(std::vector<std::string> args)
{
    args.insert(args.end(), {"-g", "10", "-keyint_min", "10", "-sc_threshold", "0"});
    return args;
}

struct KeyCase {
    ClipKind clip;
};

void PrintTo(const KeyCase& c, std::ostream* out) { *out << c.clip.name; }

const KeyCase kKeyCases[] = {
    {{"key_h264_bframes.mp4", true, false,
     WithTenPictureGops({"-c:v", "libx264", "-preset", "veryfast", "-x264-params", "bframes=3:b-adapt=0:scenecut=0"}),
     2.0}},
    // Open GOPs: each key picture is followed by pictures shown before it,
    // which refer to the pictures before the seek.
    {{"key_h265_bframes.mkv", true, false,
     {"-c:v", "libx265", "-x265-params", "log-level=error:bframes=3:keyint=10:min-keyint=10:scenecut=0:open-gop=1",
      "-pix_fmt", "yuv420p"},
     2.0}},
    {{"key_mpeg4_bframes.avi", true, false, WithTenPictureGops({"-c:v", "mpeg4", "-bf", "2", "-vtag", "DX50"}), 2.0,
     "320x240"}},
    {{"key_vp9_altref.webm", true, false,
     WithTenPictureGops(
         {"-c:v", "libvpx-vp9", "-deadline", "good", "-cpu-used", "8", "-auto-alt-ref", "1", "-lag-in-frames", "16"}),
     2.0}},
};


class KeyPicturesOnlyOn : public ::testing::TestWithParam<KeyCase> {};

// After each seek, forward and back, the picture held is the one the same
// seek gives when every picture is decoded: the key picture's, at its time,
// to the byte.
TEST_P(KeyPicturesOnlyOn, GiveThePictureEachSeekLandsOnAsAWholeDecodeDoes)
{
    const std::string clip = Clip(GetParam().clip);
    PausedDecode whole(clip, false);
    PausedDecode keys(clip, true);
    const GstClockTime step = GST_SECOND / kClipFramesPerSecond;
    // From the start, then between key pictures (past the fourth, the first
    // and the last) and onto one.
    std::vector<std::optional<Picture>> held = {keys.Held()};
    std::vector<std::optional<Picture>> expected = {whole.Held()};
    EXPECT_TRUE(keys.Decodes(gstmovlark::kPictureDecoderName));
    for (const int picture : {43, 13, 47, 30}) {
        const GstClockTime at = picture * step + step / 2;
        held.push_back(keys.SeekTo(at));
        expected.push_back(whole.SeekTo(at));
        // It came out alone, before the next key frame was read: not one
        // decoded for nothing.
        EXPECT_EQ(keys.KeyFramesIn(), 1) << "seek to picture " << picture;
    }
    for (size_t i = 0; i < held.size(); ++i) {
        ASSERT_TRUE(expected[i].has_value()) << "step " << i;
        ASSERT_TRUE(held[i].has_value()) << "step " << i;
        EXPECT_EQ(held[i]->pts, expected[i]->pts) << "step " << i;
        EXPECT_EQ(held[i]->width, expected[i]->width) << "step " << i;
        EXPECT_TRUE(held[i]->grey == expected[i]->grey) << "step " << i;
    }
    // The seeks landed on different key pictures (Matroska's index may list
    // only some of them).
    std::set<GstClockTime> times;
    for (const auto& picture : held)
        times.insert(picture->pts);
    EXPECT_GE(times.size(), 3u);
}

INSTANTIATE_TEST_SUITE_P(Clips, KeyPicturesOnlyOn, ::testing::ValuesIn(kKeyCases), [](const auto& info) {
    return movlark_test::TestNameOf(info.param.clip.name);
});

}  // namespace

namespace {

struct SoundCase {
    ClipKind clip;
    const char* decoder;  // the one decodebin picks
    int channels;
};

const SoundCase kSoundCases[] = {
    {{"aac.mp4", false, true, {"-c:a", "aac"}}, gstmovlark::kSoundDecoderName, 1},
    {{"aac_stereo.m4a", false, true, {"-c:a", "aac", "-ac", "2"}}, gstmovlark::kSoundDecoderName, 2},
    // Each frame with a header of its own, no stream header.
    {{"aac_adts.aac", false, true, {"-c:a", "aac", "-f", "adts"}}, gstmovlark::kSoundDecoderName, 1},
    // Times in whole milliseconds, not quite where the samples' count puts
    // each frame.
    {{"aac.mkv", false, true, {"-c:a", "aac"}}, gstmovlark::kSoundDecoderName, 1},
    // WMA keeps half a block back until the end, and leads in with two.
    {{"wmav2.asf", false, true, {"-c:a", "wmav2"}}, gstmovlark::kSoundDecoderName, 1},
    {{"wmav2_stereo.asf", false, true, {"-c:a", "wmav2", "-ac", "2"}}, gstmovlark::kSoundDecoderName, 2},
    {{"wmav1.asf", false, true, {"-c:a", "wmav1"}}, gstmovlark::kSoundDecoderName, 1},
    {{"wmav1_stereo.wma", false, true, {"-c:a", "wmav1", "-ac", "2"}}, gstmovlark::kSoundDecoderName, 2},
    // MPEG audio: MP2, which MPEG program streams carry, and MP3 where it is
    // not copied as it is.
    {{"mp2_stereo.mp2", false, true, {"-c:a", "mp2", "-ac", "2"}}, gstmovlark::kSoundDecoderName, 2},
    {{"mp3.mkv", false, true, {"-c:a", "libmp3lame"}}, gstmovlark::kSoundDecoderName, 1},
    // More channels than ours takes: the framework's decoder positions them.
    {{"aac_surround.mp4", false, true, {"-c:a", "aac", "-ac", "6"}}, "avdec_aac", 6},
};

void PrintTo(const SoundCase& c, std::ostream* out) { *out << c.clip.name; }

class SoundDecoderOn : public ::testing::TestWithParam<SoundCase> {};

TEST_P(SoundDecoderOn, IsChosenAndGivesTheWholeToneWithoutGaps)
{
    const SoundCase& c = GetParam();
    const Decoded decoded = DecodeWithDecodebin(Clip(c.clip));
    EXPECT_TRUE(decoded.error.empty()) << decoded.error;
    EXPECT_TRUE(decoded.ended);
    EXPECT_TRUE(decoded.factories.count(c.decoder));
    ASSERT_FALSE(decoded.sounds.empty());

    std::vector<std::vector<float>> channels(static_cast<size_t>(c.channels));
    for (size_t i = 0; i < decoded.sounds.size(); ++i) {
        const Sound& sound = decoded.sounds[i];
        ASSERT_EQ(GST_AUDIO_INFO_CHANNELS(&sound.info), c.channels);
        ASSERT_EQ(GST_AUDIO_INFO_RATE(&sound.info), 44100);
        for (size_t at = 0; at < sound.samples.size(); ++at)
            channels[at % channels.size()].push_back(sound.samples[at]);
        // Each buffer starts where the one before it ended.
        if (i > 0) {
            const Sound& before = decoded.sounds[i - 1];
            EXPECT_NEAR(static_cast<double>(sound.pts), static_cast<double>(before.pts + before.duration),
                        static_cast<double>(GST_USECOND))
                << "buffer " << i;
        }
    }
    // The clip's second, give or take the encoder's priming and padding:
    // WMA's first two blocks only lead in, so its sound starts at their end.
    const double start = static_cast<double>(decoded.sounds.front().pts) / GST_SECOND;
    EXPECT_LT(start, 0.1);
    const double seconds = static_cast<double>(channels[0].size()) / 44100;
    EXPECT_NEAR(start + seconds, kClipSeconds, 0.05);
    // The loudest channel is the 440 Hz tone: 880 crossings of zero a
    // second. Samples put in the wrong channel or order would not be.
    const auto power = [](const std::vector<float>& v) {
        double sum = 0;
        for (float x : v)
            sum += static_cast<double>(x) * x;
        return sum;
    };
    const std::vector<float>& loudest = *std::max_element(
        channels.begin(), channels.end(), [&](const auto& a, const auto& b) { return power(a) < power(b); });
    // Counted past a small margin and from the first crossing to the last,
    // so that the near-silence of the encoder's priming and padding adds
    // nothing.
    std::vector<size_t> crossings;
    int sign = 0;
    for (size_t i = 0; i < loudest.size(); ++i) {
        const int now = loudest[i] > 0.01f ? 1 : loudest[i] < -0.01f ? -1 : 0;
        if (now != 0 && sign != 0 && now != sign)
            crossings.push_back(i);
        sign = now != 0 ? now : sign;
    }
    ASSERT_GT(crossings.size(), 2u);
    const double span = static_cast<double>(crossings.back() - crossings.front()) / 44100;
    EXPECT_NEAR(static_cast<double>(crossings.size() - 1) / span, 880, 20);
}

INSTANTIATE_TEST_SUITE_P(Clips, SoundDecoderOn, ::testing::ValuesIn(kSoundCases), [](const auto& info) {
    return movlark_test::TestNameOf(info.param.clip.name);
});

}  // namespace
