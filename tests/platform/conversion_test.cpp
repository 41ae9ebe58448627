// Whole conversions through real graphs: each kind of input the program is
// given renders, runs to its end and leaves a file in place.
#include "media_test_support.h"

#include "rvf/reader.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>

using namespace media_test;

namespace {

struct Case {
    ClipKind clip;
    HRESULT rendered;  // what Render says with the LAME filter in the graph
};

const Case kCases[] = {
    {{"avi_mpeg4_mp3.avi", true, true, {"-c:v", "mpeg4", "-c:a", "libmp3lame"}}, S_OK},
    {{"program_stream.mpg", true, true, {"-c:v", "mpeg2video", "-c:a", "mp2", "-f", "mpeg"}}, S_OK},
    {{"asf_wmv_wma.asf", true, true, {"-c:v", "wmv2", "-c:a", "wmav2"}}, S_OK},
    {{"mp4_h264_aac.mp4", true, true, {"-c:v", "libx264", "-preset", "ultrafast", "-c:a", "aac"}}, S_OK},
    {{"matroska_h264_aac.mkv", true, true, {"-c:v", "libx264", "-preset", "ultrafast", "-c:a", "aac"}}, S_OK},
    {{"transport_stream_h264.ts", true, true, {"-c:v", "libx264", "-preset", "veryfast", "-c:a", "mp2"}}, S_OK},
    {{"mp4_h265_aac.mp4", true, true,
      {"-c:v", "libx265", "-x265-params", "log-level=error", "-pix_fmt", "yuv420p", "-tag:v", "hvc1", "-c:a", "aac"}},
     S_OK},
    {{"ogg_theora_vorbis.ogv", true, true, {"-c:v", "libtheora", "-c:a", "libvorbis"}}, S_OK},
    {{"pictures_only.mp4", true, false, {"-c:v", "libx264", "-preset", "ultrafast"}}, S_OK},
    {{"sound_only.mp3", false, true, {"-c:a", "libmp3lame"}}, S_OK},
    // Pictures with no 8-bit luma plane to take: converted on the way.
    {{"deep_colour_h264.mkv", true, false, {"-c:v", "libx264", "-preset", "ultrafast", "-pix_fmt", "yuv420p10le"}}, S_OK},
    {{"rgb_png.mkv", true, false, {"-c:v", "png"}}, S_OK},
    // Large enough that the decoder is asked for pictures of reduced size.
    {{"large_mpeg4.avi", true, true, {"-c:v", "mpeg4", "-c:a", "libmp3lame"}, kClipSeconds, "960x544"}, S_OK},
    {{"large_mpeg2.mpg", true, true, {"-c:v", "mpeg2video", "-c:a", "mp2", "-f", "mpeg"}, kClipSeconds, "960x544"}, S_OK},
};

void PrintTo(const Case& c, std::ostream* out) { *out << c.clip.name; }

class ConversionOf : public ::testing::TestWithParam<Case> {};

TEST_P(ConversionOf, RendersRunsToCompletionAndLeavesTheFile)
{
    const Case& c = GetParam();
    ScratchDir out;
    const std::string target = out.File("out.rvf");
    Conversion conversion = BuildConversion(Clip(c.clip), target);
    ASSERT_EQ(conversion.rendered, c.rendered);
    ASSERT_EQ(conversion.control->Run(), S_OK);
    const GraphEnd end = WaitForEnd(conversion.events.Get());
    ASSERT_EQ(end.code, EC_COMPLETE) << end.message;
    // The file is in place when the completion is announced.
    EXPECT_EQ(out.Entries(), std::vector<std::string>{"out.rvf"});
    rvf::Reader reader;
    ASSERT_TRUE(reader.Open(target)) << target;
    for (const rvf::Problem& problem : reader.Problems())
        ADD_FAILURE() << "block " << problem.block << ": " << problem.text;
    const rvf::Header& header = reader.GetHeader();
    EXPECT_EQ(header.videoFormat, c.clip.pictures ? rvf::kVideoRaw : rvf::kVideoNone);
    EXPECT_EQ(header.audioFormat, c.clip.sound ? rvf::kAudioMp3Reversed : rvf::kAudioNone);
    // The clip's second at the default rate; sound encoders end it a few
    // hundredths of a second late, and the pictures are held to the sound.
    const double rate = 69.001;
    if (c.clip.pictures) {
        EXPECT_GE(reader.FrameCount(), static_cast<int64_t>(kClipSeconds * rate));
        EXPECT_LE(reader.FrameCount(), static_cast<int64_t>(kClipSeconds * rate * 1.1) + 1);
        // The test picture is no blank: a frame has both dark and light.
        std::vector<uint8_t> grey;
        ASSERT_TRUE(reader.ReadFrame(reader.FrameCount() / 2, grey));
        const auto dark = std::count(grey.begin(), grey.end(), 0);
        EXPECT_GT(dark, 0);
        EXPECT_LT(dark, static_cast<long>(grey.size()));
    } else {
        EXPECT_EQ(reader.FrameCount(), 0);
    }
    if (c.clip.sound) {
        EXPECT_NEAR(reader.Summary().audioSeconds, kClipSeconds, 0.1);
    }
}

INSTANTIATE_TEST_SUITE_P(Inputs, ConversionOf, ::testing::ValuesIn(kCases),
                         [](const auto& info) {
                             return movlark_test::TestNameOf(info.param.clip.name);
                         });

}  // namespace

namespace {

// The sound track holds nothing: its end arrives while the graph is still
// being prepared, before the file is opened.
TEST(Conversion, AnInputThatEndsBeforeTheRunStarts)
{
    ScratchDir out;
    const ClipKind silentTrack = {
        "empty_sound_track.mkv", true, true, {"-c:v", "libx264", "-preset", "ultrafast", "-c:a", "aac", "-frames:a", "0"}};
    Conversion conversion = BuildConversion(Clip(silentTrack), out.File("out.rvf"));
    ASSERT_TRUE(SUCCEEDED(conversion.rendered));
    ASSERT_EQ(conversion.control->Run(), S_OK);
    ASSERT_EQ(WaitForEnd(conversion.events.Get()).code, EC_COMPLETE);
    rvf::Reader reader;
    ASSERT_TRUE(reader.Open(out.File("out.rvf")));
    EXPECT_TRUE(reader.Playable());
    EXPECT_GE(reader.FrameCount(), static_cast<int64_t>(kClipSeconds * 69.001));
}

}  // namespace

namespace {

// A picture half black, half white, in each codec's own terms of black and
// white: video's 16 and 235 for most, 0 and 255 for full-range JPEG and RGB.
const ClipKind kBlackAndWhite[] = {
    {"halves_h264.mp4", true, false,
     {"-vf", "geq=lum='if(lt(X,W/2),16,235)':cb=128:cr=128", "-c:v", "libx264", "-preset", "ultrafast"}},
    {"halves_mpeg4.avi", true, false, {"-vf", "geq=lum='if(lt(X,W/2),16,235)':cb=128:cr=128", "-c:v", "mpeg4"}},
    // Decoded by the framework's own decoder.
    {"halves_theora.ogv", true, false, {"-vf", "geq=lum='if(lt(X,W/2),16,235)':cb=128:cr=128", "-c:v", "libtheora"}},
    {"halves_mjpeg.avi", true, false,
     {"-vf", "format=yuvj420p,geq=lum='if(lt(X,W/2),0,255)':cb=128:cr=128", "-c:v", "mjpeg"}},
    {"halves_png.mkv", true, false,
     {"-vf", "format=rgb24,geq=r='if(lt(X,W/2),0,255)':g='if(lt(X,W/2),0,255)':b='if(lt(X,W/2),0,255)'", "-c:v",
      "png"}},
};

}  // namespace

namespace movlark_test {
void PrintTo(const ClipKind& kind, std::ostream* out) { *out << kind.name; }
}  // namespace movlark_test

namespace {

// The middle frame of the clip converted through a real graph, in the
// reader's grey (0 dark, 255 light).
void ConvertMiddleFrame(const ClipKind& clip, std::vector<uint8_t>& grey, int& width, int& height)
{
    ScratchDir out;
    const std::string target = out.File("out.rvf");
    Conversion conversion = BuildConversion(Clip(clip), target);
    ASSERT_EQ(conversion.rendered, S_OK);
    ASSERT_EQ(conversion.control->Run(), S_OK);
    const GraphEnd end = WaitForEnd(conversion.events.Get());
    ASSERT_EQ(end.code, EC_COMPLETE) << end.message;
    rvf::Reader reader;
    ASSERT_TRUE(reader.Open(target));
    ASSERT_GT(reader.FrameCount(), 0);
    ASSERT_TRUE(reader.ReadFrame(reader.FrameCount() / 2, grey));
    width = reader.FrameWidth();
    height = reader.FrameHeight();
}

class BlackAndWhiteOf : public ::testing::TestWithParam<ClipKind> {};

// Black must light every pixel and white none: dithered as mid greys, each
// would come out speckled.
TEST_P(BlackAndWhiteOf, ComeOutAsSolidBlackAndWhite)
{
    std::vector<uint8_t> grey;
    int width = 0, height = 0;
    ASSERT_NO_FATAL_FAILURE(ConvertMiddleFrame(GetParam(), grey, width, height));
    // Each row: the light bar, one dark run, then light to the end.
    for (int y = 0; y < height; ++y) {
        int changes = 0;
        for (int x = 1; x < width; ++x)
            changes += grey[size_t(y * width + x)] != grey[size_t(y * width + x - 1)];
        EXPECT_EQ(changes, 2) << "row " << y;
    }
}

// Full-range pictures are not stretched: their 85 gives a little more light
// than a dark pixel does, so about one pixel in ninety stays unlit; taken for
// video's range it would be darker than that, and all pixels dark.
TEST(BlackAndWhite, AFullRangeDarkGreyIsNotTakenForBlack)
{
    const ClipKind darkGrey = {"dark_grey_mjpeg.avi", true, false,
                               {"-vf", "format=yuvj420p,lutyuv=y=85", "-c:v", "mjpeg"}, kClipSeconds, "224x128"};
    std::vector<uint8_t> grey;
    int width = 0, height = 0;
    ASSERT_NO_FATAL_FAILURE(ConvertMiddleFrame(darkGrey, grey, width, height));
    const auto light = std::count(grey.begin(), grey.end(), 255);
    EXPECT_GT(light, static_cast<long>(grey.size()) / 200);
    EXPECT_LT(light, static_cast<long>(grey.size()) / 40);
}

INSTANTIATE_TEST_SUITE_P(Codecs, BlackAndWhiteOf, ::testing::ValuesIn(kBlackAndWhite),
                         [](const auto& info) { return movlark_test::TestNameOf(info.param.name); });

}  // namespace
