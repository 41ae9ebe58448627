// Pictures into LCD frames: placement, area averaging, dithering and the
// LCD's byte order, down to single bits of a written file.
#include "media.h"

#include "rvf/picture.h"
#include "rvf/reader.h"
#include "rvf/writer.h"

#include <gtest/gtest.h>

#include <cmath>
#include <numeric>

namespace {

using rvf::kLcdHeight;
using rvf::kLcdWidth;

struct GreySource {
    std::vector<uint8_t> pixels;
    int width;
    int height;
    int stride;
    double pixelAspect = 1.0;

    GreySource(int w, int h, uint8_t value, int padding = 0)
        : pixels(size_t(w + padding) * size_t(h), value), width(w), height(h), stride(w + padding) {}
    uint8_t& At(int x, int y) { return pixels[size_t(y * stride + x)]; }
    rvf::GreyImage Image() const { return {pixels.data(), width, height, stride, pixelAspect}; }
};

rvf::LcdFrame DitherOnce(const rvf::LcdPicture& picture)
{
    rvf::LcdFrame frame;
    rvf::Ditherer ditherer;
    ditherer.Dither(picture, frame);
    return frame;
}

// Through a real file: the few dark pixels of a picture land on exactly the
// bits the LCD's order gives them, and no others.
TEST(LcdOrder, APatternIsStoredBitByBit)
{
    const std::pair<int, int> dark[] = {{0, 0}, {1, 0}, {0, 7}, {0, 8}, {5, 13}, {111, 0}, {111, 63}, {56, 33}};
    GreySource source(kLcdWidth, kLcdHeight, 255);
    for (auto [x, y] : dark)
        source.At(x, y) = 0;
    rvftest::ScratchDir folder;
    rvf::Writer writer;
    rvf::WriterOptions options;
    options.frameRate = 25;
    options.hasAudio = false;
    ASSERT_TRUE(writer.Open(folder.File("pattern.rvf"), options));
    ASSERT_TRUE(writer.AddFrame(source.Image(), 0));
    ASSERT_TRUE(writer.Finish());

    rvf::Reader reader;
    ASSERT_TRUE(reader.Open(folder.File("pattern.rvf")));
    ASSERT_EQ(reader.FrameCount(), 1);
    std::vector<uint8_t> bits;
    ASSERT_TRUE(reader.ReadFrameBits(0, bits));
    std::vector<uint8_t> expected(rvf::kBlockSize, 0);
    expected[0] = 0x81;         // (0,0) and (0,7): bits 0 and 7 of the first band
    expected[1] = 0x01;         // (1,0)
    expected[112] = 0x01;       // (0,8): second band, top bit
    expected[112 + 5] = 0x20;   // (5,13): bit 5 of the second band
    expected[111] = 0x01;       // (111,0)
    expected[7 * 112 + 111] = 0x80;  // (111,63): last byte, bottom bit
    expected[4 * 112 + 56] = 0x02;   // (56,33)
    EXPECT_EQ(bits, expected);
}

struct Fit {
    int width, height;
    double pixelAspect;
    int left, top, shownWidth, shownHeight;
};

TEST(Placement, KeepsTheShownAspectAndCentres)
{
    const Fit fits[] = {
        {112, 64, 1.0, 0, 0, 112, 64},
        {320, 240, 1.0, 13, 0, 85, 64},         // 4:3: bars left and right
        {1280, 720, 1.0, 0, 0, 112, 63},        // 16:9 is a little wider than the LCD
        {720, 576, 64.0 / 45, 0, 0, 112, 63},   // anamorphic 16:9 PAL
        {720, 576, 16.0 / 15, 13, 0, 85, 64},   // 4:3 PAL
        {352, 240, 10.0 / 11, 13, 0, 85, 64},   // NTSC 4:3 with its narrow pixels
        {100, 400, 1.0, 48, 0, 16, 64},         // a tall picture
        {2000, 10, 1.0, 0, 31, 112, 1},         // a line, still one pixel high
        {320, 240, 0.0, 13, 0, 85, 64},         // unknown pixel aspect: square
        {320, 240, std::nan(""), 13, 0, 85, 64},
    };
    for (const Fit& f : fits) {
        rvf::LcdPicture area;
        rvf::FitPicture(f.width, f.height, f.pixelAspect, area);
        EXPECT_EQ(area.left, f.left) << f.width << "x" << f.height << " @" << f.pixelAspect;
        EXPECT_EQ(area.top, f.top) << f.width << "x" << f.height << " @" << f.pixelAspect;
        EXPECT_EQ(area.width, f.shownWidth) << f.width << "x" << f.height << " @" << f.pixelAspect;
        EXPECT_EQ(area.height, f.shownHeight) << f.width << "x" << f.height << " @" << f.pixelAspect;
    }
}

// Bars stay unlit whatever the picture: black and mid-grey, whose dithering
// errors must not spill over.
TEST(Placement, BarsStayUnlit)
{
    for (uint8_t value : {uint8_t(0), uint8_t(128), uint8_t(60)}) {
        GreySource source(320, 240, value);
        rvf::PictureReducer reducer;
        rvf::LcdPicture picture;
        ASSERT_TRUE(reducer.Reduce(source.Image(), picture));
        const rvf::LcdFrame frame = DitherOnce(picture);
        int darkInBars = 0;
        int darkInPicture = 0;
        for (int y = 0; y < kLcdHeight; ++y)
            for (int x = 0; x < kLcdWidth; ++x) {
                const bool inside = x >= picture.left && x < picture.left + picture.width;
                (inside ? darkInPicture : darkInBars) += rvf::IsDark(frame.data(), x, y);
            }
        EXPECT_EQ(darkInBars, 0) << int(value);
        if (value == 0) {
            EXPECT_EQ(darkInPicture, picture.width * picture.height);
        }
    }
}

TEST(AreaAveraging, EachLcdPixelIsTheMeanOfTheSourceItCovers)
{
    // Exact halving: each LCD pixel covers a 2 x 2 square of known values.
    GreySource halves(224, 128, 0);
    for (int y = 0; y < 128; ++y)
        for (int x = 0; x < 224; ++x)
            halves.At(x, y) = static_cast<uint8_t>(((x + y) % 2) * 200 + (x / 2 % 3) * 10);
    rvf::PictureReducer reducer;
    rvf::LcdPicture picture;
    ASSERT_TRUE(reducer.Reduce(halves.Image(), picture));
    for (int y = 0; y < kLcdHeight; ++y)
        for (int x = 0; x < kLcdWidth; ++x)
            ASSERT_NEAR(picture.grey[size_t(y * kLcdWidth + x)], 100 + (x % 3) * 10, 1e-3) << x << "," << y;

    // A tenth: each LCD pixel covers a 10 x 10 square, most of its rows whole.
    GreySource tenth(1120, 640, 0);
    for (int y = 0; y < 640; ++y)
        for (int x = 0; x < 1120; ++x)
            tenth.At(x, y) = static_cast<uint8_t>((x / 10 % 5) * 40 + (x % 10) * 2 + (y % 10) + (y / 10 % 2) * 30);
    ASSERT_TRUE(reducer.Reduce(tenth.Image(), picture));
    for (int y = 0; y < kLcdHeight; ++y)
        for (int x = 0; x < kLcdWidth; ++x)
            ASSERT_NEAR(picture.grey[size_t(y * kLcdWidth + x)], (x % 5) * 40 + 9 + 4.5 + (y % 2) * 30, 1e-3) << x << "," << y;

    // An uneven scale keeps the picture's mean and its flat areas flat; the
    // bytes past each row's end, inside the stride, play no part.
    GreySource uneven(333, 250, 40, 7);
    for (int y = 0; y < 250; ++y)
        for (int x = 333; x < 340; ++x)
            uneven.pixels[size_t(y * 340 + x)] = 255;
    for (int y = 100; y < 250; ++y)
        for (int x = 0; x < 333; ++x)
            uneven.At(x, y) = 220;
    ASSERT_TRUE(reducer.Reduce(uneven.Image(), picture));
    double sum = 0;
    for (int y = picture.top; y < picture.top + picture.height; ++y)
        for (int x = picture.left; x < picture.left + picture.width; ++x)
            sum += picture.grey[size_t(y * kLcdWidth + x)];
    const double sourceMean = (100.0 * 40 + 150.0 * 220) / 250;
    EXPECT_NEAR(sum / (picture.width * picture.height), sourceMean, 0.5);
    EXPECT_FLOAT_EQ(picture.grey[size_t(picture.left + 3)], 40.0f);
    EXPECT_FLOAT_EQ(picture.grey[size_t((kLcdHeight - 1) * kLcdWidth + picture.left + 3)], 220.0f);

    // A picture smaller than the LCD is spread over it.
    GreySource small(28, 16, 0);
    for (int x = 14; x < 28; ++x)
        for (int y = 0; y < 16; ++y)
            small.At(x, y) = 255;
    ASSERT_TRUE(reducer.Reduce(small.Image(), picture));
    EXPECT_EQ(picture.width, kLcdWidth);
    EXPECT_FLOAT_EQ(picture.grey[0], 0.0f);
    EXPECT_FLOAT_EQ(picture.grey[kLcdWidth - 1], 255.0f);
}

double LightShare(const rvf::LcdFrame& frame)
{
    int light = 0;
    for (int y = 0; y < kLcdHeight; ++y)
        for (int x = 0; x < kLcdWidth; ++x)
            light += !rvf::IsDark(frame.data(), x, y);
    return double(light) / (kLcdWidth * kLcdHeight);
}

TEST(Dithering, KeepsTheGreyLevel)
{
    for (int level : {0, 16, 64, 100, 128, 192, 240, 255}) {
        GreySource source(kLcdWidth, kLcdHeight, static_cast<uint8_t>(level));
        rvf::PictureReducer reducer;
        rvf::LcdPicture picture;
        ASSERT_TRUE(reducer.Reduce(source.Image(), picture));
        EXPECT_NEAR(LightShare(DitherOnce(picture)), level / 255.0, 0.01) << level;
    }
}

// A picture shown on several frames: the showings differ, and their average,
// which the slow LCD shows, comes closer to the picture than one frame.
TEST(Dithering, RepeatsAverageCloserToThePicture)
{
    GreySource source(kLcdWidth, kLcdHeight, 0);
    for (int y = 0; y < kLcdHeight; ++y)
        for (int x = 0; x < kLcdWidth; ++x)
            source.At(x, y) = static_cast<uint8_t>(x * 255 / (kLcdWidth - 1));
    rvf::PictureReducer reducer;
    rvf::LcdPicture picture;
    ASSERT_TRUE(reducer.Reduce(source.Image(), picture));

    auto blurredError = [&](const std::vector<rvf::LcdFrame>& frames) {
        // Column means stand for the blur of the eye along the ramp.
        double error = 0;
        for (int x = 0; x < kLcdWidth; ++x) {
            double light = 0;
            for (const auto& frame : frames)
                for (int y = 0; y < kLcdHeight; ++y)
                    light += !rvf::IsDark(frame.data(), x, y);
            for (int y = 0; y < kLcdHeight; ++y)
                error += std::abs(light * 255 / (kLcdHeight * double(frames.size())) - picture.grey[size_t(y * kLcdWidth + x)]);
        }
        return error;
    };
    rvf::Ditherer ditherer;
    std::vector<rvf::LcdFrame> showings(4);
    for (auto& frame : showings)
        ditherer.Dither(picture, frame);
    EXPECT_NE(showings[0], showings[1]);
    EXPECT_LT(blurredError(showings), 0.5 * blurredError({showings[0]}));

    // A new picture starts afresh.
    ditherer.NewPicture();
    rvf::LcdFrame again;
    ditherer.Dither(picture, again);
    EXPECT_EQ(again, showings[0]);
}

// A frame whose first bytes spell the audio magic would pass for an audio
// block; the writer changes one pixel so that it does not.
TEST(LcdOrder, NoFrameStartsLikeAnAudioBlock)
{
    const uint8_t magic[4] = {0x41, 0x75, 0x64, 0x46};
    GreySource source(kLcdWidth, kLcdHeight, 255);
    for (int x = 0; x < 4; ++x)
        for (int y = 0; y < 8; ++y)
            if ((magic[x] >> y) & 1)
                source.At(x, y) = 0;
    for (bool sound : {false, true}) {
        rvftest::ScratchDir folder;
        rvf::Writer writer;
        rvf::WriterOptions options;
        options.frameRate = 25;
        options.hasAudio = sound;
        ASSERT_TRUE(writer.Open(folder.File("magic.rvf"), options));
        for (int i = 0; i < 5; ++i)
            ASSERT_TRUE(writer.AddFrame(source.Image(), i * 40'000'000LL));
        if (sound) {
            const auto frames = rvftest::EncodeMp3({});
            for (size_t i = 0; i < 7; ++i)
                ASSERT_TRUE(writer.AddMp3(frames[i].bytes.data(), frames[i].bytes.size(), std::llround(i * 26.122449e6)));
        }
        ASSERT_TRUE(writer.Finish());
        rvf::Reader reader;
        ASSERT_TRUE(reader.Open(folder.File("magic.rvf")));
        EXPECT_TRUE(reader.Playable()) << reader.Problems().front().text;
        ASSERT_EQ(reader.FrameCount(), 5);
        std::vector<uint8_t> bits;
        ASSERT_TRUE(reader.ReadFrameBits(0, bits));
        int differing = 0;
        for (int i = 0; i < 4; ++i)
            differing += __builtin_popcount(bits[size_t(i)] ^ magic[i]);
        EXPECT_EQ(differing, 1);
    }
}

}  // namespace
