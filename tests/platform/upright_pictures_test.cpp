// Pictures stand as players show them: a clip coded on its side with a
// rotation in its display matrix (as phones record) comes out upright.
#include "media_test_support.h"

#include "rvf/reader.h"

#include <gtest/gtest.h>

using namespace media_test;

namespace {

struct Case {
    const char* name;
    int rotation;  // degrees, as ffmpeg writes it in the MP4 display matrix
    // Where the dark part of the picture lies on the screen (left half
    // black in the coded landscape picture), inclusive pixel bounds.
    int darkLeft, darkRight, darkTop, darkBottom;
};

// A 640 x 360 picture fits 112 x 63 lying, 36 x 64 standing (centred:
// columns 38 to 73).
const Case kCases[] = {
    {"unrotated", 0, 0, 55, 0, 62},
    {"rotated_90", 90, 38, 73, 32, 63},
    {"rotated_180", 180, 56, 111, 0, 62},
    {"rotated_270", 270, 38, 73, 0, 31},
};

void PrintTo(const Case& c, std::ostream* out) { *out << c.name; }

class PictureTagged : public ::testing::TestWithParam<Case> {};

TEST_P(PictureTagged, ComesOutAsPlayersShowIt)
{
    const Case& c = GetParam();
    const std::string coded = Clip({"halves_640x360.mp4", true, false,
                                    {"-vf", "geq=lum='if(lt(X,W/2),16,235)':cb=128:cr=128", "-c:v", "libx264", "-preset",
                                     "ultrafast"},
                                    kClipSeconds, "640x360"});
    ScratchDir out;
    // ffmpeg writes a display matrix only when it copies the stream.
    const std::string tagged = out.File("tagged.mp4");
    ASSERT_EQ(RunProgram({"ffmpeg", "-hide_banner", "-loglevel", "error", "-nostdin", "-y", "-i", coded, "-c", "copy",
                          "-metadata:s:v:0", "rotate=" + std::to_string(c.rotation), tagged}),
              0);
    ASSERT_TRUE(Convert(tagged, out.File("out.rvf")));
    rvf::Reader reader;
    ASSERT_TRUE(reader.Open(out.File("out.rvf")));
    std::vector<uint8_t> grey;
    ASSERT_TRUE(reader.ReadFrame(reader.FrameCount() / 2, grey));
    const int width = reader.FrameWidth();
    int left = width, right = -1, top = reader.FrameHeight(), bottom = -1;
    for (int y = 0; y < reader.FrameHeight(); ++y) {
        for (int x = 0; x < width; ++x) {
            if (grey[static_cast<size_t>(y * width + x)] != 0)
                continue;  // not lit: no picture's black
            left = std::min(left, x);
            right = std::max(right, x);
            top = std::min(top, y);
            bottom = std::max(bottom, y);
        }
    }
    // Within a pixel: the scaled edge between the halves may fall either way.
    EXPECT_NEAR(left, c.darkLeft, 1);
    EXPECT_NEAR(right, c.darkRight, 1);
    EXPECT_NEAR(top, c.darkTop, 1);
    EXPECT_NEAR(bottom, c.darkBottom, 1);
}

INSTANTIATE_TEST_SUITE_P(Rotations, PictureTagged, ::testing::ValuesIn(kCases),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
