// A picture stored on its side, or mirrored, is turned by the reducer as
// its orientation says: the reduced picture stands as it is meant to be
// seen, with the turned picture's shape.
#include "rvf/crop.h"
#include "rvf/picture.h"

#include <gtest/gtest.h>

#include <vector>

namespace {

// 64 x 32, full range: the top left quarter white, the rest black.
std::vector<uint8_t> StoredPicture()
{
    std::vector<uint8_t> pixels(64 * 32, 0);
    for (int y = 0; y < 16; ++y)
        for (int x = 0; x < 32; ++x)
            pixels[static_cast<size_t>(y * 64 + x)] = 255;
    return pixels;
}

struct Case {
    rvf::Orientation orientation;
    const char* name;
    int width, height;   // of the picture on the LCD
    bool whiteLeft, whiteTop;  // where the white quarter stands
};

TEST(PictureReducer, TurnsThePictureAsItsOrientationSays)
{
    // Lying, 2:1 fits 112 x 56; standing, 1:2 fits 32 x 64.
    const Case cases[] = {
        {rvf::Orientation::Upright, "upright", 112, 56, true, true},
        {rvf::Orientation::Rotate90, "rotate 90", 32, 64, false, true},
        {rvf::Orientation::Rotate180, "rotate 180", 112, 56, false, false},
        {rvf::Orientation::Rotate270, "rotate 270", 32, 64, true, false},
        {rvf::Orientation::MirrorLeftRight, "mirror left right", 112, 56, false, true},
        {rvf::Orientation::MirrorTopBottom, "mirror top bottom", 112, 56, true, false},
        {rvf::Orientation::Transpose, "transpose", 32, 64, true, true},
        {rvf::Orientation::AntiTranspose, "anti-transpose", 32, 64, false, false},
    };
    const std::vector<uint8_t> pixels = StoredPicture();
    rvf::PictureReducer reducer;
    for (const Case& c : cases) {
        rvf::GreyImage image{pixels.data(), 64, 32, 64};
        image.orientation = c.orientation;
        rvf::LcdPicture out;
        ASSERT_TRUE(reducer.Reduce(image, out)) << c.name;
        EXPECT_EQ(out.width, c.width) << c.name;
        EXPECT_EQ(out.height, c.height) << c.name;
        // The middle of each quarter of the picture.
        for (bool left : {true, false})
            for (bool top : {true, false}) {
                const int x = out.left + (left ? out.width / 4 : out.width * 3 / 4);
                const int y = out.top + (top ? out.height / 4 : out.height * 3 / 4);
                const float grey = out.grey[static_cast<size_t>(y * rvf::kLcdWidth + x)];
                EXPECT_EQ(grey, left == c.whiteLeft && top == c.whiteTop ? 255.0f : 0.0f)
                    << c.name << (left ? " left" : " right") << (top ? " top" : " bottom");
            }
    }
}

// A pixel aspect is the stored pixel's: a turned picture's pixels stand on
// their other side.
TEST(PictureReducer, TurnsThePixelAspectWithThePicture)
{
    const std::vector<uint8_t> pixels = StoredPicture();
    // 64 x 32 pixels twice as wide as high show 4:1 lying, 1:4 standing.
    rvf::GreyImage image{pixels.data(), 64, 32, 64, 2.0};
    rvf::PictureReducer reducer;
    rvf::LcdPicture out;
    ASSERT_TRUE(reducer.Reduce(image, out));
    EXPECT_EQ(out.width, 112);
    EXPECT_EQ(out.height, 28);
    image.orientation = rvf::Orientation::Rotate90;
    ASSERT_TRUE(reducer.Reduce(image, out));
    EXPECT_EQ(out.width, 16);
    EXPECT_EQ(out.height, 64);
}

}  // namespace
