// Whole conversions through real graphs: each kind of input the program is
// given renders, runs to its end and leaves a file in place.
#include "media_test_support.h"

#include <gtest/gtest.h>

#include <filesystem>

using namespace media_test;

namespace {

struct Case {
    ClipSpec clip;
    HRESULT rendered;  // what Render says with the LAME filter in the graph
};

const Case kCases[] = {
    {{"avi_mpeg4_mp3.avi", true, true, {"-c:v", "mpeg4", "-c:a", "libmp3lame"}}, S_OK},
    {{"program_stream.mpg", true, true, {"-c:v", "mpeg2video", "-c:a", "mp2", "-f", "mpeg"}}, S_OK},
    {{"asf_wmv_wma.asf", true, true, {"-c:v", "wmv2", "-c:a", "wmav2"}}, S_OK},
    {{"mp4_h264_aac.mp4", true, true, {"-c:v", "libx264", "-preset", "ultrafast", "-c:a", "aac"}}, S_OK},
    {{"matroska_h264_aac.mkv", true, true, {"-c:v", "libx264", "-preset", "ultrafast", "-c:a", "aac"}}, S_OK},
    {{"ogg_theora_vorbis.ogv", true, true, {"-c:v", "libtheora", "-c:a", "libvorbis"}}, S_OK},
    {{"pictures_only.mp4", true, false, {"-c:v", "libx264", "-preset", "ultrafast"}}, S_OK},
    {{"sound_only.mp3", false, true, {"-c:a", "libmp3lame"}}, S_OK},
};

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
    EXPECT_EQ(out.List(), std::vector<std::string>{"out.rvf"});
    EXPECT_GT(std::filesystem::file_size(target), 0u);
}

INSTANTIATE_TEST_SUITE_P(Inputs, ConversionOf, ::testing::ValuesIn(kCases),
                         [](const auto& info) {
                             std::string name = info.param.clip.name;
                             for (char& ch : name)
                                 if (!isalnum(static_cast<unsigned char>(ch)))
                                     ch = '_';
                             return name;
                         });

}  // namespace
