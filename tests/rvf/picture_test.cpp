// Pictures into LCD frames: placement, area averaging, dithering and the
// LCD's byte order, down to single bits of a written file.
#include "media.h"

#include "rvf/lcd_model.h"
#include "rvf/light.h"
#include "rvf/picture.h"
#include "rvf/reader.h"
#include "rvf/writer.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <numeric>
#include <string>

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
        {1280, 720, 1.0, 0, 0, 112, 64},        // 16:9, 1.6 % wider than the LCD, fills it
        {720, 576, 64.0 / 45, 0, 0, 112, 64},   // anamorphic 16:9 PAL
        {1850, 1000, 1.0, 0, 1, 112, 61},       // 1.85:1, 5.4 % wider: bars above and below
        {1780, 1000, 1.0, 0, 0, 112, 64},       // 1.7 % wider fills
        {1790, 1000, 1.0, 0, 0, 112, 63},       // 2.3 % wider is centred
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

// The light the panel gives off for a frame, relative to its unlit
// background, averaged over the picture.
double MeanLightOnScreen(const std::vector<rvf::LcdFrame>& frames)
{
    const rvf::LcdPanel panel;
    double light = 0;
    for (const rvf::LcdFrame& frame : frames)
        for (int y = 0; y < kLcdHeight; ++y)
            for (int x = 0; x < kLcdWidth; ++x)
                light += rvf::IsDark(frame.data(), x, y) ? panel.darkLight : panel.unlitLight;
    return rvf::LightOnScreen(light / (double(frames.size()) * kLcdWidth * kLcdHeight), panel);
}

// The LCD gives off the light the codes stand for, not their value: a coded
// mid-grey is about a fifth of white's light, in video range as in full
// range; light below what a dark pixel gives is dark.
TEST(Dithering, GivesOffTheLightTheCodesStandFor)
{
    const double darkest = rvf::LightOnScreen(rvf::LcdPanel{}.darkLight);
    struct Case {
        int code;
        bool videoRange;
        double light;
    } cases[] = {
        {0, false, darkest}, {40, false, darkest}, {100, false, 0.127}, {128, false, 0.216},
        {192, false, 0.527}, {255, false, 1.0}, {16, true, darkest}, {126, true, 0.216}, {235, true, 1.0},
    };
    for (const Case& c : cases)
        for (bool blending : {false, true}) {
            GreySource source(kLcdWidth, kLcdHeight, static_cast<uint8_t>(c.code));
            rvf::GreyImage image = source.Image();
            image.videoRange = c.videoRange;
            rvf::PictureReducer reducer;
            rvf::LcdPicture picture;
            ASSERT_TRUE(reducer.Reduce(image, picture));
            rvf::Ditherer ditherer(blending);
            std::vector<rvf::LcdFrame> frames(rvf::kBlendedPatterns);
            for (auto& frame : frames)
                ditherer.Dither(picture, frame);
            EXPECT_NEAR(MeanLightOnScreen(frames), std::max(c.light, darkest), 0.02 * c.light + 0.002)
                << c.code << (c.videoRange ? " video range" : "") << (blending ? " blended" : "");
        }
}

rvf::LcdPicture Ramp()
{
    GreySource source(kLcdWidth, kLcdHeight, 0);
    for (int y = 0; y < kLcdHeight; ++y)
        for (int x = 0; x < kLcdWidth; ++x)
            source.At(x, y) = static_cast<uint8_t>(x * 255 / (kLcdWidth - 1));
    rvf::PictureReducer reducer;
    rvf::LcdPicture picture;
    EXPECT_TRUE(reducer.Reduce(source.Image(), picture));
    return picture;
}

int PixelsThatDiffer(const rvf::LcdFrame& a, const rvf::LcdFrame& b)
{
    int differing = 0;
    for (size_t i = 0; i < a.size(); ++i)
        differing += __builtin_popcount(unsigned(a[i] ^ b[i]));
    return differing;
}

// Where the LCD blends frames, the showings of a picture take a cycle of
// patterns whose blend comes closer to the picture than one frame, and
// start it over; below that rate a picture shows the same on every frame.
TEST(Dithering, ShowingsDifferOnlyWhereTheLcdBlendsThem)
{
    const rvf::LcdPicture picture = Ramp();
    auto blendedError = [&](const std::vector<rvf::LcdFrame>& frames) {
        // Column means stand for the blur of the eye along the ramp.
        const rvf::LcdPanel panel;
        double error = 0;
        for (int x = 0; x < kLcdWidth; ++x) {
            double unlit = 0;
            for (const auto& frame : frames)
                for (int y = 0; y < kLcdHeight; ++y)
                    unlit += !rvf::IsDark(frame.data(), x, y);
            const double share = unlit / (kLcdHeight * double(frames.size()));
            const double shown = rvf::LightOnScreen(panel.darkLight + share * (panel.unlitLight - panel.darkLight));
            const double wanted = std::max(rvf::LightOfCode(picture.grey[size_t(x)] / 255), rvf::LightOnScreen(panel.darkLight));
            error += std::abs(shown - wanted);
        }
        return error;
    };
    rvf::Ditherer blending(true);
    std::vector<rvf::LcdFrame> showings(rvf::kBlendedPatterns + 1);
    for (auto& frame : showings)
        blending.Dither(picture, frame);
    for (int k = 1; k < rvf::kBlendedPatterns; ++k)
        EXPECT_GT(PixelsThatDiffer(showings[0], showings[size_t(k)]), 500) << k;
    EXPECT_EQ(showings[size_t(rvf::kBlendedPatterns)], showings[0]);
    showings.pop_back();
    EXPECT_LT(blendedError(showings), 0.5 * blendedError({showings[0]}));

    rvf::Ditherer steady(false);
    rvf::LcdFrame first, again;
    steady.Dither(picture, first);
    for (int k = 0; k < 5; ++k) {
        steady.Dither(picture, again);
        EXPECT_EQ(again, first) << k;
    }
}

// Pictures that barely differ keep their pattern: grain of a couple of codes
// over a whole picture changes few pixels.
TEST(Dithering, PicturesThatBarelyDifferKeepTheirPattern)
{
    GreySource source(448, 256, 0);
    for (int y = 0; y < 256; ++y)
        for (int x = 0; x < 448; ++x)
            source.At(x, y) = static_cast<uint8_t>(40 + (x + 2 * y) % 200);
    rvf::PictureReducer reducer;
    rvf::Ditherer ditherer(false);
    rvf::LcdPicture picture;
    rvf::LcdFrame before, after;
    ASSERT_TRUE(reducer.Reduce(source.Image(), picture));
    ditherer.Dither(picture, before);
    uint32_t state = 1;
    for (int frame = 0; frame < 10; ++frame) {
        GreySource grainy = source;
        for (uint8_t& v : grainy.pixels) {
            state = state * 1664525u + 1013904223u;
            v = static_cast<uint8_t>(v + int(state >> 30) % 3 - 1);
        }
        ASSERT_TRUE(reducer.Reduce(grainy.Image(), picture));
        ditherer.Dither(picture, after);
        EXPECT_LT(PixelsThatDiffer(before, after), kLcdWidth * kLcdHeight * 2 / 100) << frame;
        before = after;
    }
}

// A flat grey is evenly scattered dots of the rarer state, not the worms of
// error diffusion: few of them touch, none lines up in a row or a column,
// on the first frame and, below the blending rate, once grain has moved
// the pattern about.
TEST(Dithering, FlatGreysAreScatteredDotsNotWorms)
{
    for (int code : {100, 128, 160, 220, 240})
        for (bool blending : {false, true}) {
            rvf::Ditherer ditherer(blending);
            rvf::PictureReducer reducer;
            rvf::LcdPicture picture;
            rvf::LcdFrame frame;
            uint32_t state = 3;
            for (int k = 0; k < 6; ++k) {
                GreySource grey(kLcdWidth * 2, kLcdHeight * 2, static_cast<uint8_t>(code));
                if (k > 0)
                    for (uint8_t& v : grey.pixels) {
                        state = state * 1664525u + 1013904223u;
                        v = static_cast<uint8_t>(v + int(state >> 30) % 3 - 1);
                    }
                ASSERT_TRUE(reducer.Reduce(grey.Image(), picture));
                ditherer.Dither(picture, frame);
                // Where the LCD blends frames, the later ones of a cycle make
                // up for the first and are seen only in the blend.
                if (k != 0 && (blending || k != 5))
                    continue;
                int dark = 0;
                for (int y = 0; y < kLcdHeight; ++y)
                    for (int x = 0; x < kLcdWidth; ++x)
                        dark += rvf::IsDark(frame.data(), x, y);
                const bool rareIsDark = 2 * dark < kLcdWidth * kLcdHeight;
                auto rare = [&](int x, int y) {
                    return x >= 0 && x < kLcdWidth && y >= 0 && y < kLcdHeight &&
                           rvf::IsDark(frame.data(), x, y) == rareIsDark;
                };
                int count = 0, touching = 0, longest = 0;
                for (int y = 0; y < kLcdHeight; ++y)
                    for (int x = 0; x < kLcdWidth; ++x) {
                        if (!rare(x, y))
                            continue;
                        ++count;
                        touching += rare(x + 1, y) + rare(x, y + 1);
                        int across = 1, down = 1;
                        while (rare(x + across, y))
                            ++across;
                        while (rare(x, y + down))
                            ++down;
                        longest = std::max({longest, across, down});
                    }
                const std::string what = std::to_string(code) + (blending ? " blended" : "") + " frame " +
                                         std::to_string(k);
                EXPECT_GT(count, 300) << what;
                EXPECT_LT(touching, count * 15 / 100) << what;
                EXPECT_LE(longest, 4) << what;
            }
        }
}

// The light of an LCD frame's picture area as the eye sees it (a 3 x 3 blur
// in light, coded again) against the picture's own, as PSNR.
double SeenPsnr(const rvf::LcdFrame& frame, const rvf::LcdPicture& picture)
{
    const rvf::LcdPanel panel;
    const double darkest = rvf::LightOnScreen(panel.darkLight);
    const int w = picture.width, h = picture.height;
    std::vector<double> shown(size_t(w * h)), wanted(size_t(w * h));
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) {
            const size_t i = size_t(y * w + x);
            shown[i] = rvf::IsDark(frame.data(), picture.left + x, picture.top + y) ? darkest : 1.0;
            wanted[i] = rvf::LightOfCode(picture.grey[size_t((picture.top + y) * kLcdWidth + picture.left + x)] / 255);
        }
    auto seen = [&](const std::vector<double>& light, int x, int y) {
        double sum = 0;
        for (int dy = -1; dy <= 1; ++dy)
            for (int dx = -1; dx <= 1; ++dx)
                sum += light[size_t(std::clamp(y + dy, 0, h - 1) * w + std::clamp(x + dx, 0, w - 1))];
        return rvf::CodeOfLight(sum / 9) * 255;
    };
    double error = 0;
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) {
            const double d = seen(shown, x, y) - seen(wanted, x, y);
            error += d * d;
        }
    return 10 * std::log10(255.0 * 255.0 * w * h / error);
}

rvf::LcdPicture Landscape(int seed)
{
    GreySource source(448, 256, 0);
    for (int y = 0; y < 256; ++y)
        for (int x = 0; x < 448; ++x) {
            const double v = 120 + 70 * std::sin(x / (23.0 + seed) + seed) * std::cos(y / 17.0) +
                             50 * std::sin((x + 2 * y) / (9.0 + seed)) - 40.0 * y / 256;
            source.At(x, y) = static_cast<uint8_t>(std::clamp(v, 0.0, 255.0));
        }
    rvf::PictureReducer reducer;
    rvf::LcdPicture picture;
    EXPECT_TRUE(reducer.Reduce(source.Image(), picture));
    return picture;
}

// Plain Floyd-Steinberg to the same shares of unlit pixels, for comparison.
rvf::LcdFrame FloydSteinberg(const rvf::LcdPicture& picture)
{
    std::vector<double> share(size_t(kLcdWidth * kLcdHeight), 1.0);
    for (size_t i = 0; i < share.size(); ++i)
        share[i] = rvf::UnlitShareForLight(rvf::LightOfCode(picture.grey[i] / 255));
    rvf::LcdFrame frame{};
    for (int y = 0; y < kLcdHeight; ++y)
        for (int x = 0; x < kLcdWidth; ++x) {
            const size_t i = size_t(y * kLcdWidth + x);
            const double unlit = share[i] >= 0.5;
            if (!unlit)
                rvf::SetDark(frame, x, y);
            const double error = share[i] - unlit;
            if (x + 1 < kLcdWidth)
                share[i + 1] += error * 7 / 16;
            if (y + 1 < kLcdHeight) {
                if (x > 0)
                    share[i + kLcdWidth - 1] += error * 3 / 16;
                share[i + kLcdWidth] += error * 5 / 16;
                if (x + 1 < kLcdWidth)
                    share[i + kLcdWidth + 1] += error / 16;
            }
        }
    return frame;
}

// Below the blending rate a frame is seen alone, and it holds more of the
// picture than error diffusion gives; a new picture (a cut) is not held
// back by the pattern of the one before it: it comes out as well as on a
// fresh start.
TEST(Dithering, AFrameAloneHoldsMoreThanDiffusionAndACutStartsAfresh)
{
    const rvf::LcdPicture first = Landscape(0), cut = Landscape(5);
    rvf::Ditherer ditherer(false);
    rvf::LcdFrame frame;
    ditherer.Dither(first, frame);
    EXPECT_GT(SeenPsnr(frame, first), SeenPsnr(FloydSteinberg(first), first) + 0.5);
    ditherer.Dither(cut, frame);
    rvf::Ditherer fresh(false);
    rvf::LcdFrame fromScratch;
    fresh.Dither(cut, fromScratch);
    EXPECT_GT(SeenPsnr(frame, cut), SeenPsnr(fromScratch, cut) - 0.2);
    EXPECT_GT(SeenPsnr(frame, cut), SeenPsnr(FloydSteinberg(cut), cut) + 0.5);
}

// Below blending, a part that moves follows the picture while the rest of
// the frame keeps its pattern, and once the part has stood still it is
// searched like a new picture and then holds.
TEST(Dithering, APartThatMovesIsSearchedOnceItStandsAndTheRestHolds)
{
    const rvf::LcdPicture still = Landscape(0), other = Landscape(3);
    // A window of 3 x 3 blocks of 8 x 8 pixels where a picture slides by.
    constexpr int kLeft = 48, kTop = 16, kSize = 24;
    auto withWindow = [&](int shift) {
        rvf::LcdPicture p = still;
        for (int y = kTop; y < kTop + kSize; ++y)
            for (int x = kLeft; x < kLeft + kSize; ++x)
                p.grey[size_t(y * kLcdWidth + x)] = other.grey[size_t(y * kLcdWidth + x + shift)];
        return p;
    };
    rvf::Ditherer ditherer(false);
    std::vector<rvf::LcdFrame> frames;
    for (int shift : {0, 3, 6, 9, 9, 9, 9}) {
        rvf::LcdFrame frame;
        ditherer.Dither(withWindow(shift), frame);
        frames.push_back(frame);
    }
    // Outside the window and the blocks round it, no pixel ever changes.
    for (size_t k = 1; k < frames.size(); ++k) {
        int changed = 0;
        for (int y = 0; y < kLcdHeight; ++y)
            for (int x = 0; x < kLcdWidth; ++x) {
                const bool near = x >= kLeft - 8 && x < kLeft + kSize + 8 && y >= kTop - 8 && y < kTop + kSize + 8;
                changed += !near && rvf::IsDark(frames[k].data(), x, y) != rvf::IsDark(frames[0].data(), x, y);
            }
        EXPECT_EQ(changed, 0) << "frame " << k;
    }
    // While it moves the window follows the picture.
    EXPECT_GT(PixelsThatDiffer(frames[1], frames[2]), kSize * kSize / 10);
    // Having stood, it is searched: it holds more of the picture than the
    // diffusion it moved with, and then stands.
    rvf::LcdPicture window = withWindow(9);
    window.left = kLeft;
    window.top = kTop;
    window.width = window.height = kSize;
    EXPECT_GT(SeenPsnr(frames[5], window), SeenPsnr(frames[4], window) + 0.3);
    EXPECT_EQ(PixelsThatDiffer(frames[6], frames[5]), 0);
}

// Through real files: a still picture with grain at -r 10 stands still on
// every frame; at the default rate its frames differ but come back to the
// same few patterns.
TEST(Dithering, AStillPictureStandsStillOrCyclesThroughTheSamePatterns)
{
    struct Case {
        double rate;
        int cycle;  // frames after which the pattern comes back
        double mostChanging;  // share of pixels changing from frame to frame
    } cases[] = {{10, 1, 0.02}, {25, 1, 0.02}, {69.001, rvf::kBlendedPatterns, 1.0}};
    for (const Case& c : cases) {
        rvftest::ScratchDir folder;
        rvf::Writer writer;
        ASSERT_TRUE(writer.Open(folder.File("still.rvf"), rvftest::PicturesOnly(c.rate)));
        uint32_t state = 7;
        for (int i = 0; i < 20; ++i) {
            GreySource picture(224, 128, 0);
            for (int y = 0; y < 128; ++y)
                for (int x = 0; x < 224; ++x) {
                    state = state * 1664525u + 1013904223u;
                    picture.At(x, y) = static_cast<uint8_t>((x + y) % 200 + 20 + int(state >> 30) - 1);
                }
            ASSERT_TRUE(writer.AddFrame(picture.Image(), i * 40'000'000LL));
        }
        ASSERT_TRUE(writer.Finish());
        rvf::Reader reader;
        ASSERT_TRUE(reader.Open(folder.File("still.rvf")));
        std::vector<rvf::LcdFrame> frames(size_t(reader.FrameCount()));
        std::vector<uint8_t> bits;
        for (size_t k = 0; k < frames.size(); ++k) {
            ASSERT_TRUE(reader.ReadFrameBits(int64_t(k), bits));
            std::copy(bits.begin(), bits.end(), frames[k].begin());
        }
        ASSERT_GT(frames.size(), size_t(2 * c.cycle));
        for (size_t k = size_t(c.cycle); k < frames.size(); ++k) {
            EXPECT_LT(PixelsThatDiffer(frames[k], frames[k - size_t(c.cycle)]), kLcdWidth * kLcdHeight / 50)
                << c.rate << " frame " << k;
            EXPECT_LE(PixelsThatDiffer(frames[k], frames[k - 1]), c.mostChanging * kLcdWidth * kLcdHeight)
                << c.rate << " frame " << k;
        }
    }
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
