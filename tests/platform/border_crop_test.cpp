// Black bars baked into a file's pictures are cropped before the fit to the
// screen, found from pictures across the file; a dark scene is not taken
// for bars, and a rectangle the user gives is taken in the picture's pixels.
#include "media_test_support.h"

#include "rvf/reader.h"

#include <gtest/gtest.h>

using namespace media_test;

namespace {

// Where the dark pixels of the middle frame lie: the picture's blacks and
// any bars kept; the screen outside the picture stays unlit.
struct DarkBox {
    int left = 0, right = -1, top = 0, bottom = -1;
    int Width() const { return right - left + 1; }
    int Height() const { return bottom - top + 1; }
};

struct Frames {
    bool read = false;
    std::vector<uint8_t> middle;
    DarkBox dark;
};

Frames MiddleFrameOf(const std::string& rvfPath)
{
    Frames frames;
    rvf::Reader reader;
    if (!reader.Open(rvfPath) || !reader.ReadFrame(reader.FrameCount() / 2, frames.middle))
        return frames;
    frames.read = true;
    const int width = reader.FrameWidth();
    DarkBox& box = frames.dark;
    box.left = width;
    box.top = reader.FrameHeight();
    for (int y = 0; y < reader.FrameHeight(); ++y)
        for (int x = 0; x < width; ++x)
            if (frames.middle[static_cast<size_t>(y * width + x)] == 0) {
                box.left = std::min(box.left, x);
                box.right = std::max(box.right, x);
                box.top = std::min(box.top, y);
                box.bottom = std::max(box.bottom, y);
            }
    return frames;
}

// A 2.4:1 picture letterboxed in a 4:3 frame, in MPEG-4 (decoded at a
// reduced size), and a 4:3 one pillarboxed in 16:9, in H.264.
std::string Letterboxed()
{
    return Clip({"letterboxed_480x360.avi", true, false,
                 {"-vf", "scale=480:200,setsar=1,pad=480:360:0:80", "-c:v", "mpeg4", "-q:v", "3", "-g", "5"},
                 2.0, "480x360"});
}

std::string Pillarboxed()
{
    return Clip({"pillarboxed_640x360.mp4", true, false,
                 {"-vf", "scale=480:360,setsar=1,pad=640:360:80:0", "-c:v", "libx264", "-preset", "ultrafast", "-g", "5"},
                 2.0, "640x360"});
}

struct Case {
    const char* name;
    std::string (*clip)();
    const char* crop;
    int darkWidth, darkHeight;  // within a pixel
};

// 2.4:1 fills the screen's width at 112 x 47 once its bars go; kept, they
// make it a 4:3 picture of 85 x 64. 4:3 stands 85 x 64 without its bars,
// 112 x 63 with them.
const Case kCases[] = {
    {"letterboxed_auto", Letterboxed, "auto", 112, 47},
    {"letterboxed_none", Letterboxed, "none", 85, 64},
    {"pillarboxed_auto", Pillarboxed, "auto", 85, 64},
    {"pillarboxed_none", Pillarboxed, "none", 112, 63},
};

void PrintTo(const Case& c, std::ostream* out) { *out << c.name; }

class BakedInBars : public ::testing::TestWithParam<Case> {};

TEST_P(BakedInBars, AreCroppedUnlessTheUserKeepsThem)
{
    const Case& c = GetParam();
    ScratchDir out;
    ASSERT_TRUE(Convert(c.clip(), out.File("out.rvf"), "", c.crop));
    const Frames frames = MiddleFrameOf(out.File("out.rvf"));
    ASSERT_TRUE(frames.read);
    EXPECT_NEAR(frames.dark.Width(), c.darkWidth, 1);
    EXPECT_NEAR(frames.dark.Height(), c.darkHeight, 1);
}

INSTANTIATE_TEST_SUITE_P(Crops, BakedInBars, ::testing::ValuesIn(kCases),
                         [](const auto& info) { return std::string(info.param.name); });

// Black but for a bright square in the middle, shown at one moment only:
// every other picture taken is dark and tells nothing, so the one that shows
// the square is not enough to crop to it.
TEST(DarkScene, IsNotCroppedInto)
{
    const std::string clip =
        Clip({"dark_scene_480x360.avi", true, false,
              {"-vf", "geq=lum='if(between(T,0.85,1.0)*lt(abs(X-W/2),60)*lt(abs(Y-H/2),60),235,16)':cb=128:cr=128",
               "-c:v", "mpeg4", "-q:v", "3", "-g", "1"},
              2.0, "480x360"});
    ScratchDir out;
    ASSERT_TRUE(Convert(clip, out.File("auto.rvf"), "", "auto"));
    ASSERT_TRUE(Convert(clip, out.File("none.rvf"), "", "none"));
    rvf::Reader cropped, whole;
    ASSERT_TRUE(cropped.Open(out.File("auto.rvf")));
    ASSERT_TRUE(whole.Open(out.File("none.rvf")));
    ASSERT_EQ(cropped.FrameCount(), whole.FrameCount());
    // The square's frames too: it stands where it stood, as large.
    std::vector<uint8_t> a, b;
    for (int64_t i = 0; i < whole.FrameCount(); i += 4) {
        ASSERT_TRUE(cropped.ReadFrame(i, a));
        ASSERT_TRUE(whole.ReadFrame(i, b));
        ASSERT_EQ(a, b) << "frame " << i;
    }
}

// Quarters: the top left one black, the others white.
std::string Quarters()
{
    return Clip({"quarters_480x360.mp4", true, false,
                 {"-vf", "geq=lum='if(lt(X,W/2)*lt(Y,H/2),16,235)':cb=128:cr=128", "-c:v", "libx264", "-preset",
                  "ultrafast"},
                 kClipSeconds, "480x360"});
}

TEST(GivenCrop, ShowsThatRectangleOfThePicture)
{
    struct Case {
        const char* crop;
        double darkShare;  // of the screen's 85 x 64 picture
    } cases[] = {
        {"240:180:0:0", 1.0},
        {"240:180:240:180", 0.0},
        // The left half: its top half black, standing 43 x 64.
        {"240:360:0:0", 0.5},
    };
    for (const auto& c : cases) {
        ScratchDir out;
        ASSERT_TRUE(Convert(Quarters(), out.File("out.rvf"), "", c.crop)) << c.crop;
        const Frames frames = MiddleFrameOf(out.File("out.rvf"));
        ASSERT_TRUE(frames.read) << c.crop;
        int dark = 0;
        for (uint8_t grey : frames.middle)
            dark += grey == 0;
        const int picture = c.darkShare == 0.5 ? 43 * 64 : 85 * 64;
        EXPECT_NEAR(double(dark) / picture, c.darkShare, 0.03) << c.crop;
    }
}

// The rectangle is in the picture as stored: a phone's clip, stored lying,
// is cropped before it is stood up.
TEST(GivenCrop, IsTakenInThePictureAsStoredBeforeItIsTurned)
{
    ScratchDir out;
    const std::string tagged = out.File("tagged.mp4");
    ASSERT_EQ(RunProgram({"ffmpeg", "-hide_banner", "-loglevel", "error", "-nostdin", "-y", "-i", Quarters(), "-c",
                          "copy", "-metadata:s:v:0", "rotate=90", tagged}),
              0);
    // The stored top left quarter, black: 240 x 180 standing as 180 x 240,
    // 48 x 64 on the screen.
    ASSERT_TRUE(Convert(tagged, out.File("out.rvf"), "", "240:180:0:0"));
    const Frames frames = MiddleFrameOf(out.File("out.rvf"));
    ASSERT_TRUE(frames.read);
    EXPECT_NEAR(frames.dark.Width(), 48, 1);
    EXPECT_EQ(frames.dark.Height(), 64);
    int dark = 0;
    for (uint8_t grey : frames.middle)
        dark += grey == 0;
    EXPECT_NEAR(dark, frames.dark.Width() * frames.dark.Height(), 64);
}

TEST(GivenCrop, OutsideThePictureFailsTheStartAndSaysWhy)
{
    for (const char* crop : {"480:360:1:0", "481:360:0:0", "100:100:400:300"}) {
        ScratchDir out;
        Conversion conversion = BuildConversion(Quarters(), out.File("out.rvf"), 69.001, "", crop);
        ASSERT_TRUE(SUCCEEDED(conversion.rendered)) << crop;
        EXPECT_EQ(conversion.control->Run(), E_FAIL) << crop;
        // Queued before Run returned: no waiting.
        const GraphEnd end = WaitForEnd(conversion.events.Get());
        EXPECT_EQ(end.code, EC_ERRORABORT) << crop;
        const std::string& message = end.message;
        EXPECT_EQ(message, "The crop " + std::string(crop) + " does not lie inside the pictures, which are 480 x 360 pixels.")
            << crop;
        conversion.control->Stop();
    }
}

}  // namespace
