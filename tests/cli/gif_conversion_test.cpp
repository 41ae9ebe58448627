// GIFs written byte by byte, converted by the job runner on real graphs:
// each picture once, for its own delay (0 and 1 hundredth shown as 100 ms,
// as browsers do), drawn over what the pictures before left, from any
// start; a cut or damaged file gives what could be read, or a clear
// failure.
#include "rvf/reader.h"
#include "tests/support/scratch_dir.h"
#include "tools/movlark-convert/job_runner.h"

#include <gtest/gtest.h>

#include <atomic>
#include <filesystem>
#include <string>
#include <vector>

namespace {

constexpr int kSide = 16;
// The colour table: black, white, grey and a colour left for transparency.
constexpr uint8_t kBlack = 0, kWhite = 1, kClear = 3;

struct Picture {
    int delayCs;
    uint8_t colour;       // every pixel of it
    int disposal = 1;     // 1 leaves it in place, 2 clears it to the background after
    bool transparent = false;  // kClear lets what is under it show
};

void PutLe16(std::string& out, int value)
{
    out += static_cast<char>(value & 0xff);
    out += static_cast<char>((value >> 8) & 0xff);
}

// The picture's pixels as LZW codes of 3 bits, a clear code before every
// two so that the code size never grows.
std::string ImageData(uint8_t colour)
{
    constexpr unsigned kClearCode = 4, kEndCode = 5;
    std::vector<unsigned> codes;
    for (int i = 0; i < kSide * kSide; ++i) {
        if (i % 2 == 0)
            codes.push_back(kClearCode);
        codes.push_back(colour);
    }
    codes.push_back(kEndCode);
    std::string bytes;
    unsigned bits = 0, count = 0;
    for (unsigned code : codes) {
        bits |= code << count;
        count += 3;
        while (count >= 8) {
            bytes += static_cast<char>(bits & 0xff);
            bits >>= 8;
            count -= 8;
        }
    }
    if (count > 0)
        bytes += static_cast<char>(bits & 0xff);
    std::string blocks(1, '\x02');  // the LZW code size
    for (size_t at = 0; at < bytes.size(); at += 255) {
        const std::string piece = bytes.substr(at, 255);
        blocks += static_cast<char>(piece.size());
        blocks += piece;
    }
    return blocks + '\0';
}

std::string Gif(const std::vector<Picture>& pictures, bool loopForEver = false, int screenSide = kSide)
{
    std::string gif = "GIF89a";
    PutLe16(gif, screenSide);
    PutLe16(gif, screenSide);
    gif += std::string{'\x81', '\0', '\0'};  // 4 colours, background black
    gif += std::string("\x00\x00\x00\xff\xff\xff\x80\x80\x80\x00\x00\x00", 12);
    if (loopForEver)
        gif += std::string("\x21\xff\x0bNETSCAPE2.0\x03\x01\x00\x00\x00", 19);
    for (const Picture& p : pictures) {
        gif += std::string{'\x21', '\xf9', '\x04'};
        gif += static_cast<char>(p.disposal << 2 | (p.transparent ? 1 : 0));
        PutLe16(gif, p.delayCs);
        gif += static_cast<char>(kClear);
        gif += '\0';
        gif += '\x2c';
        PutLe16(gif, 0);
        PutLe16(gif, 0);
        PutLe16(gif, kSide);
        PutLe16(gif, kSide);
        gif += '\0';
        gif += ImageData(p.colour);
    }
    return gif + '\x3b';
}

// Where the third picture's image data begins in a GIF of pictures like
// these: past the header and two whole pictures, their control blocks,
// descriptors and code sizes.
size_t ThirdPictureData(const std::vector<Picture>& pictures)
{
    const size_t whole = Gif({pictures[0]}).size() - 1;  // without the trailer
    const size_t picture = whole - Gif({}).size() + 1;
    return whole + picture + 8 + 10 + 1;
}

enum class Light { Dark, Light };

struct Shown {
    double atSeconds;
    Light light;
};

// The mean light of the frame's middle, where the square picture stands
// between the bars beside it.
double MiddleGrey(const rvf::Reader& reader, int64_t frame)
{
    std::vector<uint8_t> grey;
    EXPECT_TRUE(reader.ReadFrame(frame, grey).ok);
    const int width = reader.FrameWidth();
    const int height = reader.FrameHeight();
    if (grey.size() != static_cast<size_t>(width) * static_cast<size_t>(height))
        return -1;
    double sum = 0;
    int count = 0;
    for (int y = 0; y < height; ++y) {
        for (int x = width / 2 - height / 4; x < width / 2 + height / 4; ++x, ++count)
            sum += grey[static_cast<size_t>(y * width + x)];
    }
    return sum / count;
}

TEST(GifConversion, EachPictureOnceForItsOwnDelayAsBrowsersShowIt)
{
    const std::string kIncompatible = "Graph failed to render: incompatible file.";
    const Picture white{50, kWhite}, black{50, kBlack};
    const std::vector<Picture> three = {white, black, white};
    const std::string whole = Gif(three);
    struct Case {
        const char* name;
        std::string bytes;
        double seconds;  // of pictures in the file; 0: the job fails
        std::vector<Shown> shown;
        int64_t partStartNs = 0;  // where the part converted starts
        std::string failure = {};  // the comment of a job that fails
    } cases[] = {
        // Each for its own delay, the last too, though the ones before
        // were shorter.
        {"varying delays", Gif({{20, kWhite}, {50, kBlack}, {130, kWhite}}), 2.0,
         {{0.1, Light::Light}, {0.4, Light::Dark}, {1.9, Light::Light}}},
        // A part: the pictures before its start are still drawn, under it.
        {"from 0.5 s on", Gif({{20, kWhite}, {50, kBlack}, {130, kWhite}}), 1.5,
         {{0.1, Light::Dark}, {1.0, Light::Light}}, 500'000'000},
        {"delays of 0 and 1", Gif({{0, kWhite}, {1, kBlack}}), 0.2, {{0.05, Light::Light}, {0.15, Light::Dark}}},
        // Played once, whatever the file asks.
        {"looping for ever", Gif({white, black}, true), 1.0, {{0.25, Light::Light}, {0.75, Light::Dark}}},
        // A still, as a PNG is: one frame.
        {"one picture", Gif({white}), 1 / 69.0, {{0, Light::Light}}},
        // Transparent pixels leave what the picture before left, or the
        // background where that picture was cleared away.
        {"transparent over a kept one", Gif({white, {50, kClear, 1, true}}), 1.0, {{0.75, Light::Light}}},
        {"transparent over a cleared one", Gif({{50, kWhite, 2}, {50, kClear, 1, true}}), 1.0,
         {{0.25, Light::Light}, {0.75, Light::Dark}}},
        // Cut: what could be read.
        {"cut in a descriptor", whole.substr(0, ThirdPictureData(three) - 5), 1.0,
         {{0.25, Light::Light}, {0.75, Light::Dark}}},
        // The picture it cuts is drawn as far as it goes, for its delay.
        {"cut in the image data", whole.substr(0, ThirdPictureData(three) + 40), 1.5,
         {{0.25, Light::Light}, {0.75, Light::Dark}}},
        {"damaged after two pictures", whole.substr(0, ThirdPictureData(three) - 19) + "\x99garbage", 1.0,
         {{0.75, Light::Dark}}},
        {"cut in the colour table", whole.substr(0, 20), 0, {}, 0, kIncompatible},
        {"no picture at all", Gif({}), 0, {}, 0, kIncompatible},
        // Refused from its screen's size, before a decoder draws on it.
        {"a screen too large", Gif({white}, false, 30000), 0, {}, 0,
         kIncompatible + std::string(" The picture is too large: 30000 x 30000 pixels, more than the 8192 x 8192 that "
                                     "can be converted.")},
    };
    movlark_test::ScratchDir dir;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        movlark_test::WriteFile(dir / "in.gif", c.bytes);
        cli::JobRequest request;
        request.settings = {dir / "in.gif", dir / "out.rvf", "", true};
        request.settings.partStartNs = c.partStartNs;
        cli::JobProgress progress;
        const std::atomic<bool> cancel{false};
        const cli::JobOutcome outcome = cli::ConvertOne(request, progress, cancel);
        if (c.seconds == 0) {
            EXPECT_TRUE(outcome.failed);
            EXPECT_EQ(outcome.comment, c.failure);
            EXPECT_FALSE(std::filesystem::exists(dir / "out.rvf"));
            continue;
        }
        ASSERT_FALSE(outcome.failed) << outcome.comment;
        EXPECT_EQ(outcome.comment, "File converted successfully");
        rvf::Reader reader;
        ASSERT_TRUE(reader.Open(dir / "out.rvf").ok);
        EXPECT_TRUE(reader.Playable());
        const double rate = reader.Summary().videoSeconds > 0
                                ? static_cast<double>(reader.FrameCount()) / reader.Summary().videoSeconds
                                : 0;
        // Within a frame of the file's rate.
        EXPECT_NEAR(reader.Summary().videoSeconds, c.seconds, 1.5 / 69);
        for (const Shown& s : c.shown) {
            const double grey = MiddleGrey(reader, static_cast<int64_t>(s.atSeconds * rate));
            if (s.light == Light::Light) {
                EXPECT_GT(grey, 200) << "at " << s.atSeconds << " s";
            } else {
                EXPECT_LT(grey, 55) << "at " << s.atSeconds << " s";
            }
        }
        std::filesystem::remove(dir / "out.rvf");
    }
}

}  // namespace
