// Time in the file: the rates the frame timer can keep, pictures and sound
// starting at the same instant, and where MP3 frames fall in audio blocks.
#include "media.h"

#include "rvf/audio_blocks.h"
#include "rvf/format.h"
#include "rvf/frame_rate.h"
#include "rvf/mp3.h"
#include "rvf/reader.h"

#include <gtest/gtest.h>

#include <cmath>

namespace {

TEST(FrameRate, SlowRatesBecomeTheSmallestMultipleEveryTimerReaches)
{
    struct Case {
        double rate;
        int64_t repeats;
    } cases[] = {{69.001, 1}, {70, 1}, {67, 1}, {25, 1}, {22.9, 1}, {22.88, 2}, {21.1, 2}, {10, 3}, {1, 23}, {0.5, 46}, {0.01, 2289}};
    for (const Case& c : cases) {
        const rvf::FrameRatePlan plan = rvf::PlanFrameRate(c.rate);
        EXPECT_EQ(plan.repeats, c.repeats) << c.rate;
        // The Recorder's timer runs the frame time as written, and frames
        // are timed by it: within a hundredth of a percent of the rate asked.
        EXPECT_EQ(rvf::RecorderFrameTicks(plan.frameTime), plan.frameTime) << c.rate;
        EXPECT_DOUBLE_EQ(plan.fileRate, rvf::kTimerHz / plan.frameTime) << c.rate;
        EXPECT_DOUBLE_EQ(plan.sampleRate * double(plan.repeats), plan.fileRate) << c.rate;
        EXPECT_NEAR(plan.fileRate / (c.rate * double(c.repeats)), 1.0, 1e-4) << c.rate;
        // The Ondio stretches the value by 625/576, still fits its timer and
        // runs within a few ticks a frame of the Recorder.
        EXPECT_LE(plan.frameTime, rvf::kMaxFrameTime) << c.rate;
        EXPECT_NEAR(rvf::OndioFrameSeconds(plan.frameTime) / rvf::RecorderFrameSeconds(plan.frameTime), 1.0, 1e-5)
            << c.rate;
    }
    // So slow that one picture outlasts any clip: still a rate the timer keeps.
    const rvf::FrameRatePlan glacial = rvf::PlanFrameRate(1e-300);
    EXPECT_LE(glacial.frameTime, rvf::kMaxFrameTime);
    EXPECT_EQ(rvf::RecorderFrameTicks(glacial.frameTime), glacial.frameTime);
    EXPECT_GT(glacial.repeats, 1'000'000'000);
}

// The timer divides by a prescaler of 1, 2, 4 or 8 that brings the count
// within 16 bits and drops the remainder.
TEST(FrameRate, TheTimerDropsTheRemainderOfItsPrescaler)
{
    const std::pair<uint32_t, uint32_t> cases[] = {
        {65536, 65536}, {65537, 65536}, {131072, 131072}, {131075, 131072}, {165063, 165060},
        {262151, 262144}, {369009, 369008}, {524288, 524288}, {524295, 524288},
    };
    for (auto [written, runs] : cases)
        EXPECT_EQ(rvf::RecorderFrameTicks(written), runs) << written;
}

// At -r 67 a rounded frame time would run 3 ticks short on the Recorder and
// the pictures would gain on the sound; the file's frames last what the
// timer runs, and the sound as long.
TEST(FrameRate, FramesAtAnOddRateLastWhatTheTimerRuns)
{
    rvftest::ScratchDir dir;
    rvftest::ClipRecipe clip;
    clip.rate = 67;
    clip.pictures = 50;
    const std::string path = dir.File("odd.rvf");
    ASSERT_TRUE(rvftest::WriteClip(path, clip));
    rvf::Reader reader;
    ASSERT_TRUE(reader.Open(path));
    EXPECT_TRUE(reader.Playable()) << reader.Problems().front().text;
    const uint32_t frameTime = reader.GetHeader().videoFrametime;
    EXPECT_EQ(rvf::RecorderFrameTicks(frameTime), frameTime);
    EXPECT_DOUBLE_EQ(reader.Summary().videoSeconds, double(reader.FrameCount()) * frameTime / rvf::kTimerHz);
    EXPECT_NEAR(reader.Summary().videoSeconds, reader.Summary().audioSeconds, 0.03);
}

// A constant-rate stream is written as it is only where the file stays
// within what the disk delivers; where it is said to fit, the reader agrees.
TEST(FrameRate, SoundAsItIsFitsBesideThePicturesOrNot)
{
    struct Case {
        double rate;
        bool pictures;
        int kbps;
        bool fits;
    } cases[] = {
        {69.001, true, 128, true}, {70, true, 128, true},  {69.001, true, 160, false}, {69.001, true, 320, false},
        {60, true, 160, true},     {25, true, 320, true},  {50, true, 320, false},     {10, true, 320, true},
        {69.001, false, 320, true}, {69.001, true, 0, false},
    };
    rvftest::ScratchDir dir;
    for (const Case& c : cases) {
        EXPECT_EQ(rvf::SoundFitsTheDisk(c.rate, c.pictures, c.kbps), c.fits) << c.rate << " " << c.kbps;
        if (!c.fits)
            continue;
        rvftest::ClipRecipe clip;
        clip.rate = c.rate;
        clip.pictures = c.pictures ? 25 : 0;
        clip.mp3.kbps = c.kbps;
        const std::string path = dir.File("fits.rvf");
        ASSERT_TRUE(rvftest::WriteClip(path, clip)) << c.rate << " " << c.kbps;
        rvf::Reader reader;
        ASSERT_TRUE(reader.Open(path));
        for (const rvf::Problem& problem : reader.Problems())
            ADD_FAILURE() << c.rate << " " << c.kbps << ": " << problem.text;
    }
}

std::vector<uint8_t> StreamOf(const std::string& path)
{
    rvf::Reader reader;
    std::vector<uint8_t> stream;
    if (reader.Open(path) && reader.Playable())
        reader.ReadMp3(stream);
    return stream;
}

// Where the sound starts before or after the pictures, the file's sound
// starts with the first picture: silence before a late start, the lead of an
// early one dropped, to the nearest whole MP3 frame.
TEST(Alignment, SoundAndPictureStartTogether)
{
    struct Case {
        const char* name;
        int64_t pictureStartNs;
        int64_t soundStartNs;
        bool pictures;
        int silentFrames;   // at the start of the file's sound
        int droppedFrames;  // of the source's sound
    } cases[] = {
        {"together", 0, 0, true, 0, 0},
        {"sound 200 ms late", 0, 200'000'000, true, 8, 0},
        {"sound 10 ms late", 0, 10'000'000, true, 0, 0},
        {"sound 200 ms early", 200'000'000, 0, true, 0, 8},
        {"sound 10 ms early", 10'000'000, 0, true, 0, 0},
        {"both at 5 s", 5'000'000'000, 5'000'000'000, true, 0, 0},
        {"sound alone, at 3 s", 0, 3'000'000'000, false, 0, 0},
    };
    const rvftest::Mp3Recipe mp3;
    const auto source = rvftest::EncodeMp3(mp3);
    ASSERT_GT(source.size(), 20u);
    const auto format = rvf::ParseMp3Header(source[0].bytes.data(), 4);
    const std::vector<uint8_t> silent = rvf::MakeSilentFrame(*format);
    for (const Case& c : cases) {
        rvftest::ScratchDir folder;
        rvftest::ClipRecipe clip;
        clip.pictures = c.pictures ? 30 : 0;
        clip.pictureStartNs = c.pictureStartNs;
        clip.soundStartNs = c.soundStartNs;
        clip.mp3 = mp3;
        ASSERT_TRUE(rvftest::WriteClip(folder.File("x.rvf"), clip)) << c.name;
        const auto frames = rvftest::SplitMp3(StreamOf(folder.File("x.rvf")));
        ASSERT_GT(frames.size(), size_t(c.silentFrames + 1)) << c.name;
        int leadingSilence = 0;
        while (frames[size_t(leadingSilence)].bytes == silent)
            ++leadingSilence;
        EXPECT_EQ(leadingSilence, c.silentFrames) << c.name;
        EXPECT_EQ(frames[size_t(c.silentFrames)].bytes, source[size_t(c.droppedFrames)].bytes) << c.name;
    }
}

TEST(Alignment, APictureNoLaterThanTheOneHeldReplacesIt)
{
    rvftest::ScratchDir folder;
    rvf::Writer writer;
    rvf::WriterOptions options;
    options.frameRate = 25;
    options.hasAudio = false;
    ASSERT_TRUE(writer.Open(folder.File("x.rvf"), options));
    const std::pair<int, int64_t> pictures[] = {{1, 0}, {2, 40'000'000}, {3, 40'000'000}, {4, 30'000'000}, {5, 80'000'000}};
    for (auto [number, pts] : pictures)
        ASSERT_TRUE(writer.AddFrame(rvftest::NumberedPicture(number).Image(), pts));
    ASSERT_TRUE(writer.Finish());
    rvf::Reader reader;
    ASSERT_TRUE(reader.Open(folder.File("x.rvf")));
    std::vector<int> shown;
    std::vector<uint8_t> grey;
    for (int64_t k = 0; k < reader.FrameCount(); ++k) {
        ASSERT_TRUE(reader.ReadFrame(k, grey));
        shown.push_back(rvftest::NumberShown(grey, reader.FrameWidth(), reader.FrameHeight()));
    }
    EXPECT_EQ(shown, (std::vector<int>{1, 4, 5}));
}

// At a rate slower than the timer, each picture taken is shown for many
// frames; the file still lasts as long as the source, and a picture taken
// keeps showing for all of its frames though later ones arrive meanwhile.
TEST(Alignment, ASlowRateLastsAsLongAsTheSourceAndHoldsEachPictureTaken)
{
    struct Case {
        double rate;
        std::vector<int> expected;  // the picture shown, per run of frames
    } cases[] = {
        // A picture a second of a 2.5 s source; the timer's second is a few
        // microseconds short, so each is the picture just before it.
        {1, {1, 25, 50}},
        {0.1, {1}},         // one picture, for 2.5 s rather than 10
        {1e-300, {1}},
    };
    for (const Case& c : cases) {
        rvftest::ScratchDir folder;
        rvf::Writer writer;
        rvf::WriterOptions options;
        options.frameRate = c.rate;
        options.hasAudio = false;
        ASSERT_TRUE(writer.Open(folder.File("x.rvf"), options)) << c.rate;
        for (int number = 1; number <= 63; ++number)
            ASSERT_TRUE(writer.AddFrame(rvftest::NumberedPicture(number).Image(), int64_t(number - 1) * 40'000'000))
                << c.rate;
        ASSERT_TRUE(writer.Finish()) << c.rate;
        rvf::Reader reader;
        ASSERT_TRUE(reader.Open(folder.File("x.rvf"))) << c.rate;
        const rvf::FrameRatePlan plan = rvf::PlanFrameRate(c.rate);
        EXPECT_EQ(reader.FrameCount(), std::llround(std::ceil(2.52 * plan.fileRate))) << c.rate;
        std::vector<int> runs;
        std::vector<uint8_t> grey;
        for (int64_t k = 0; k < reader.FrameCount(); ++k) {
            ASSERT_TRUE(reader.ReadFrame(k, grey));
            const int shown = rvftest::NumberShown(grey, reader.FrameWidth(), reader.FrameHeight());
            if (runs.empty() || runs.back() != shown)
                runs.push_back(shown);
        }
        EXPECT_EQ(runs, c.expected) << c.rate;
    }
}

// A stream of frames of the given sizes, headers only, in a scratch file.
struct HandMadeStream {
    rvftest::ScratchDir folder;
    rvf::BufferedFile file;
    uint64_t bytes = 0;

    HandMadeStream(const uint8_t header[4], const std::vector<int>& sizes)
    {
        EXPECT_TRUE(file.CreateScratch(folder.Path()));
        for (int size : sizes) {
            std::vector<uint8_t> frame(size_t(size), 0);
            std::copy(header, header + 4, frame.begin());
            frame[2] = static_cast<uint8_t>(size % 2 == 0 && header[2] == 0x90 ? 0x92 : header[2]);
            file.Write(frame.data(), frame.size());
            bytes += frame.size();
        }
    }
};

TEST(AudioBlocks, MarkWhereFramesStartAndEnd)
{
    struct Expected {
        uint16_t frameStart, frameEnd;
        int64_t firstFrame;
    };
    struct Case {
        const char* name;
        uint8_t header[4];
        std::vector<int> sizes;
        std::vector<Expected> blocks;
    } cases[] = {
        {"128 kbit/s at 44.1 kHz, padded every other frame",
         {0xFF, 0xFB, 0x90, 0x64},
         {417, 418, 417, 418, 417, 418, 417, 418},
         {{12, 12 + 835, 0}, {12 + 368, 12 + 786, 2}, {12 + 319, 12 + 737, 4}, {12 + 270, 12 + 688, 6}}},
        {"frames longer than a block",
         {0xFF, 0xFB, 0xE8, 0x64},  // 320 kbit/s at 32 kHz: 1440 bytes
         {1440, 1440, 1440},
         // The middle frame covers block 2 whole: nothing starts or ends there.
         {{12, 0, 0}, {12 + 556, 12 + 556, 0}, {0, 0, 1}, {12 + 228, 12 + 228, 1}, {0, 12 + 784, 2}}},
        {"the last block ends with the stream",
         {0xFF, 0xFB, 0x90, 0x64},
         {417, 417, 417},
         {{12, 12 + 834, 0}, {0, 12 + 367, 2}}},
    };
    for (Case& c : cases) {
        HandMadeStream stream(c.header, c.sizes);
        rvf::AudioBlockCutter cutter(stream.file, stream.bytes);
        ASSERT_TRUE(cutter.Start());
        rvf::AudioBlockPart part;
        size_t index = 0;
        while (cutter.Next(part)) {
            ASSERT_LT(index, c.blocks.size()) << c.name;
            EXPECT_EQ(part.frameStart, c.blocks[index].frameStart) << c.name << " block " << index;
            EXPECT_EQ(part.frameEnd, c.blocks[index].frameEnd) << c.name << " block " << index;
            EXPECT_EQ(part.firstFrame, c.blocks[index].firstFrame) << c.name << " block " << index;
            ++index;
        }
        EXPECT_FALSE(cutter.Failed()) << c.name;
        EXPECT_EQ(index, c.blocks.size()) << c.name;
    }
}

}  // namespace
