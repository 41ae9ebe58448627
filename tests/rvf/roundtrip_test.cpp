// Clips written by the writer and read back by the reader, which walks them
// by the player's rules: every frame shown, all of the sound played.
#include "media.h"

#include "rvf/frame_rate.h"
#include "rvf/reader.h"

#include <gtest/gtest.h>

#include <cmath>

namespace {

using rvftest::ClipRecipe;
using rvftest::Mp3Recipe;

// The name becomes the last part of the test's name, so it must be unique in the table and use
// only letters, digits and underscores, as GoogleTest demands.
struct RoundTrip {
    const char* name;
    ClipRecipe clip;
};

std::string Describe(const rvf::Reader& reader)
{
    std::string text;
    for (const rvf::Problem& p : reader.Problems())
        text += "block " + std::to_string(p.block) + ": " + p.text + "\n";
    return text;
}

// The two rates are separate: `rate` is the frame rate asked of the writer, `pictureRate` only
// spaces the timestamps of the source pictures. Without sound the MP3 recipe goes unused.
ClipRecipe Clip(double rate, int pictures, double pictureRate, bool sound, Mp3Recipe mp3 = {})
{
    ClipRecipe clip;
    clip.rate = rate;
    clip.pictures = pictures;
    clip.pictureRate = pictureRate;
    clip.sound = sound;
    clip.mp3 = mp3;
    return clip;
}

// A `kbps` of 0 asks EncodeMp3 for a variable bit rate.
Mp3Recipe Sound(double seconds, int sampleRate = 44100, int channels = 2, int kbps = 128)
{
    Mp3Recipe recipe;
    recipe.seconds = seconds;
    recipe.sampleRate = sampleRate;
    recipe.channels = channels;
    recipe.kbps = kbps;
    return recipe;
}

const RoundTrip kRoundTrips[] = {
    {"PictureOnly", Clip(25, 50, 25, false)},
    {"SoundOnly", Clip(25, 0, 25, true, Sound(2))},
    {"Both", Clip(69.001, 50, 25, true, Sound(2))},
    {"OneFrame", Clip(25, 1, 25, false)},
    {"OneFrameWithSound", Clip(25, 1, 25, true, Sound(0.5))},
    {"LongClip", Clip(69.001, 1500, 25, true, Sound(60))},
    {"RateBelowTheFloor", Clip(10, 30, 30, true, Sound(1))},
    {"VerySlowRate", Clip(0.5, 75, 25, true, Sound(3))},
    {"FasterSourceDropsPictures", Clip(25, 90, 60, true, Sound(1.5))},
    {"SoundShorterThanPicture", Clip(25, 100, 25, true, Sound(1))},
    {"SoundLongerThanPicture", Clip(25, 25, 25, true, Sound(3))},
    {"VariableBitRate", Clip(30, 60, 30, true, Sound(2, 44100, 2, 0))},
    {"LowSampleRateMono", Clip(25, 50, 25, true, Sound(2, 16000, 1, 32))},
    {"Mpeg25EightKilohertz", Clip(69.001, 70, 25, true, Sound(2.8, 8000, 1, 8))},
    {"HighBitRate", Clip(25, 25, 25, true, Sound(1, 48000, 2, 320))},
};

// GoogleTest finds this by the type of its argument, so it must stay in the namespace of
// RoundTrip. Without it a failure would print the struct's raw bytes.
void PrintTo(const RoundTrip& trip, std::ostream* out) { *out << trip.name; }

class WriterRoundTrip : public testing::TestWithParam<RoundTrip> {};

TEST_P(WriterRoundTrip, PlaysEveryFrameAndAllOfTheSound)
{
    const ClipRecipe& clip = GetParam().clip;
    rvftest::ScratchDir folder;
    const std::string path = folder.File("clip.rvf");
    const rvf::Status written = rvftest::WriteClip(path, clip);
    ASSERT_TRUE(written) << written.message;
    // Nothing but the finished clip may be left, so a working file the writer forgot would fail
    // here.
    EXPECT_EQ(folder.Entries(), std::vector<std::string>{"clip.rvf"});

    rvf::Reader reader;
    const rvf::Status opened = reader.Open(path);
    ASSERT_TRUE(opened) << opened.message;
    EXPECT_TRUE(reader.Playable()) << Describe(reader);

    const rvf::Header& header = reader.GetHeader();
    const rvf::FrameRatePlan plan = rvf::PlanFrameRate(clip.rate);
    // Counted from the frames really encoded, since an encoder turns out whole frames and may run
    // past the length asked for.
    const double soundSeconds = clip.sound ? rvftest::EncodeMp3(clip.mp3).size() * rvftest::Mp3FrameSeconds(clip.mp3) : 0;
    const double pictureSeconds = clip.pictures / clip.pictureRate;
    // A single picture has no successor to give it a length, so it counts as one frame: 1 / 25 =
    // 0.04 s. Fifty pictures at 25 a second last 2 s. The longer of picture and sound decides.
    const double seconds = std::max(clip.pictures > 1 ? pictureSeconds : clip.pictures ? 1 / clip.rate : 0, soundSeconds);

    if (clip.pictures > 0) {
        EXPECT_EQ(header.videoFormat, rvf::kVideoRaw);
        EXPECT_EQ(header.videoFrametime, plan.frameTime);
        EXPECT_EQ(rvf::RecorderFrameTicks(header.videoFrametime), header.videoFrametime);
        EXPECT_LE(header.videoFrametime, rvf::kMaxFrameTime);
        // The small subtraction keeps a product such as 50.0000000001 from being rounded up to 51
        // frames.
        const auto expectedFrames = static_cast<int64_t>(std::ceil(seconds * plan.fileRate - 1e-6));
        EXPECT_NEAR(reader.FrameCount(), expectedFrames, 1);
        // Frame k shows the latest picture at or before the time it stands for.
        std::vector<uint8_t> grey;
        int wrong = 0;
        for (int64_t k = 0; k < reader.FrameCount(); ++k) {
            ASSERT_TRUE(reader.ReadFrame(k, grey));
            // The integer division is intended: with 3 repeats, frames 0, 1 and 2 all stand for
            // time 0, and frame 3 for the next sample.
            const double time = double(k / plan.repeats) / plan.sampleRate;
            // Sound may outlast the pictures, and then the last one stays. With 25 pictures at 25
            // a second, time 2 s gives 50, held to 24.
            const int picture = std::min<int>(clip.pictures - 1, int(std::floor(time * clip.pictureRate + 1e-6)));
            // A picture carries seven bits, so picture 130 shows as 2. Only the first four wrong
            // frames are reported, to keep a failing long clip readable.
            if (rvftest::NumberShown(grey, reader.FrameWidth(), reader.FrameHeight()) != picture % 128 && ++wrong < 5)
                ADD_FAILURE() << "frame " << k << " shows picture "
                              << rvftest::NumberShown(grey, reader.FrameWidth(), reader.FrameHeight()) << ", not " << picture;
        }
    } else {
        EXPECT_EQ(header.videoFormat, rvf::kVideoNone);
    }
    if (clip.sound) {
        EXPECT_EQ(header.audioFormat, rvf::kAudioMp3Reversed);
        const size_t sourceFrames = rvftest::EncodeMp3(clip.mp3).size();
        EXPECT_GE(reader.Summary().mp3Frames, int64_t(sourceFrames));
        EXPECT_GE(reader.Summary().audioSeconds + 1e-9, reader.Summary().videoSeconds);
        // Padding adds no more than the pictures need, and a frame for the layout.
        EXPECT_LE(reader.Summary().audioSeconds, seconds + 2 * rvftest::Mp3FrameSeconds(clip.mp3) + 0.001);
    } else {
        EXPECT_EQ(header.audioFormat, rvf::kAudioNone);
    }
    // The limit is strict: HighBitRate, with exactly a second of pictures, must not loop, while
    // OneFrame at 0.04 s must. The mask leaves other flags out of the comparison.
    EXPECT_EQ(header.flags & rvf::kFlagLoop, seconds < 1 ? rvf::kFlagLoop : 0u);
}

INSTANTIATE_TEST_SUITE_P(Clips, WriterRoundTrip, testing::ValuesIn(kRoundTrips),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
