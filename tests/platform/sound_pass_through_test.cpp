// An MP3 source's sound reaches the file as it is where the device can play
// it and its disk keeps up; otherwise it is decoded and encoded again. Either
// way the file walks and its sound lasts as long as its pictures; sound
// that ends before the route has seen a second of it is no exception.
#include "media_test_support.h"

#include "rvf/mp3.h"
#include "rvf/reader.h"

#include <gtest/gtest.h>

#include <algorithm>

using namespace media_test;

namespace {

// The source's MP3 frames as the container holds them, without tags or an
// info frame, as ffmpeg copies them out.
std::vector<uint8_t> SourceFrames(const std::string& clip, const ScratchDir& dir, const std::string& track = "0:a")
{
    const std::string copy = dir.File("source.mp3");
    if (RunProgram({"ffmpeg", "-hide_banner", "-loglevel", "error", "-nostdin", "-y", "-i", clip, "-map", track,
                    "-c:a", "copy", "-f", "mp3", "-write_xing", "0", "-id3v2_version", "0", copy}) != 0)
        return {};
    const std::string bytes = ReadFile(copy);
    return {bytes.begin(), bytes.end()};
}

// Bytes of the frames from the second to the one before the last: what a
// stream passed through holds whatever its start and end were cut to.
std::vector<uint8_t> InnerFrames(const std::vector<uint8_t>& stream)
{
    std::vector<size_t> starts;
    for (size_t at = 0; at + 4 <= stream.size();) {
        const auto header = rvf::ParseMp3Header(stream.data() + at, stream.size() - at);
        if (!header)
            break;
        starts.push_back(at);
        at += static_cast<size_t>(header->FrameBytes());
    }
    if (starts.size() < 3)
        return {};
    return {stream.begin() + static_cast<std::ptrdiff_t>(starts[1]),
            stream.begin() + static_cast<std::ptrdiff_t>(starts[starts.size() - 1])};
}

struct Case {
    ClipKind clip;
    double rate;
    bool passedThrough;
};

const std::vector<std::string> kStereo = {"-ac", "2", "-ar", "44100"};
std::vector<std::string> With(std::vector<std::string> args, const std::vector<std::string>& more)
{
    args.insert(args.end(), more.begin(), more.end());
    return args;
}

const Case kCases[] = {
    {{"avi_128k.avi", true, true, With({"-c:v", "mpeg4", "-c:a", "libmp3lame", "-b:a", "128k"}, kStereo)}, 69.001, true},
    {{"mp4_128k.mp4", true, true,
      With({"-c:v", "libx264", "-preset", "ultrafast", "-c:a", "libmp3lame", "-b:a", "128k"}, kStereo)},
     69.001, true},
    {{"mkv_128k.mkv", true, true,
      With({"-c:v", "libx264", "-preset", "ultrafast", "-c:a", "libmp3lame", "-b:a", "128k"}, kStereo)},
     69.001, true},
    {{"sound_128k.mp3", false, true, With({"-c:a", "libmp3lame", "-b:a", "128k"}, kStereo)}, 69.001, true},
    // Too fast for the disk beside pictures at the default rate; at 25
    // frames a second it fits.
    {{"avi_320k.avi", true, true, With({"-c:v", "mpeg4", "-c:a", "libmp3lame", "-b:a", "320k"}, kStereo)}, 69.001, false},
    {{"avi_320k.avi", true, true, With({"-c:v", "mpeg4", "-c:a", "libmp3lame", "-b:a", "320k"}, kStereo)}, 25, true},
    // A variable bit rate, with and without an info frame that says so, at
    // a picture rate that leaves room for its fastest frames.
    {{"avi_vbr.avi", true, true, With({"-c:v", "mpeg4", "-c:a", "libmp3lame", "-q:a", "0"}, kStereo)}, 25, false},
    {{"sound_vbr.mp3", false, true, With({"-c:a", "libmp3lame", "-q:a", "0"}, kStereo)}, 25, false},
};

// Converts `clip` through the whole graph to `target` and opens what it
// wrote; every rule the file breaks is a failure.
void ConvertAndRead(const std::string& clip, const std::string& target, double rate, rvf::Reader& reader)
{
    Conversion conversion = BuildConversion(clip, target, rate);
    ASSERT_EQ(conversion.rendered, S_OK);
    ASSERT_EQ(conversion.control->Run(), S_OK);
    const GraphEnd end = WaitForEnd(conversion.events.Get());
    ASSERT_EQ(end.code, EC_COMPLETE) << end.message;
    ASSERT_TRUE(reader.Open(target)) << target;
    for (const rvf::Problem& problem : reader.Problems())
        ADD_FAILURE() << "block " << problem.block << ": " << problem.text;
}

void PrintTo(const Case& c, std::ostream* out) { *out << c.clip.name << " at " << c.rate; }

class SoundOf : public ::testing::TestWithParam<Case> {};

TEST_P(SoundOf, PassesAsItIsOnlyWhereTheDeviceKeepsUp)
{
    const Case& c = GetParam();
    ScratchDir out;
    const std::string clip = Clip(c.clip);
    const std::string target = out.File("out.rvf");
    rvf::Reader reader;
    ASSERT_NO_FATAL_FAILURE(ConvertAndRead(clip, target, c.rate, reader));
    const rvf::WalkSummary& summary = reader.Summary();
    ASSERT_TRUE(summary.mp3Format);
    const double mp3FrameSeconds = double(summary.mp3Format->SamplesPerFrame()) / summary.mp3Format->sampleRate;
    if (c.clip.pictures) {
        EXPECT_GE(summary.audioSeconds, summary.videoSeconds - 1e-3);
        EXPECT_LE(summary.audioSeconds, summary.videoSeconds + mp3FrameSeconds + 1e-3);
        EXPECT_NEAR(summary.videoSeconds, kClipSeconds, 0.1);
    } else {
        EXPECT_NEAR(summary.audioSeconds, kClipSeconds, 0.1);
    }

    std::vector<uint8_t> written;
    ASSERT_TRUE(reader.ReadMp3(written));
    const std::vector<uint8_t> inner = InnerFrames(SourceFrames(clip, out));
    ASSERT_FALSE(inner.empty());
    const bool found = std::search(written.begin(), written.end(), inner.begin(), inner.end()) != written.end();
    EXPECT_EQ(found, c.passedThrough);
    if (!c.passedThrough) {
        // The encoder's constant rate.
        EXPECT_EQ(summary.mp3PeakKbps, 128);
    }
}

INSTANTIATE_TEST_SUITE_P(Sources, SoundOf, ::testing::ValuesIn(kCases), [](const auto& info) {
    return movlark_test::TestNameOf(info.param.clip.name + std::string("_at_") + std::to_string(int(info.param.rate)));
});

// The source's frames and how long they sound, in seconds.
struct SourceSound {
    std::vector<uint8_t> frames;
    double seconds = 0;
    double frameSeconds = 0;
};
SourceSound SoundIn(const std::string& clip, const ScratchDir& dir)
{
    SourceSound sound;
    sound.frames = SourceFrames(clip, dir);
    for (size_t at = 0; at + 4 <= sound.frames.size();) {
        const auto header = rvf::ParseMp3Header(sound.frames.data() + at, sound.frames.size() - at);
        if (!header)
            break;
        sound.frameSeconds = double(header->SamplesPerFrame()) / header->sampleRate;
        sound.seconds += sound.frameSeconds;
        at += static_cast<size_t>(header->FrameBytes());
    }
    return sound;
}

struct ShortCase {
    ClipKind clip;
    bool passedThrough;
};

std::vector<std::string> Sound(const char* bitrate, std::vector<std::string> more = {})
{
    return With(With({"-c:a", "libmp3lame", "-b:a", bitrate}, kStereo), more);
}
std::vector<std::string> PicturesAndSound(const char* bitrate, std::vector<std::string> more = {})
{
    return With({"-c:v", "mpeg4"}, Sound(bitrate, std::move(more)));
}
ClipKind Lasting(ClipKind kind, double seconds)
{
    kind.seconds = seconds;
    return kind;
}

// 39 frames are the second the route looks at before it decides.
const ShortCase kShortCases[] = {
    {{"avi_one_frame.avi", true, true, PicturesAndSound("128k", {"-frames:a", "1"})}, true},
    {Lasting({"sound_50ms.mp3", false, true, Sound("128k")}, 0.05), true},
    {Lasting({"avi_900ms.avi", true, true, PicturesAndSound("128k")}, 0.9), true},
    {{"avi_38_frames.avi", true, true, PicturesAndSound("128k", {"-frames:a", "38"})}, true},
    {{"avi_39_frames.avi", true, true, PicturesAndSound("128k", {"-frames:a", "39"})}, true},
    {Lasting({"avi_sound_ends_early.avi", true, true, PicturesAndSound("128k", {"-frames:a", "12"})}, 3), true},
    // Too fast for the disk beside pictures at the default rate.
    {Lasting({"avi_320k_900ms.avi", true, true, PicturesAndSound("320k")}, 0.9), false},
    {{"avi_320k_one_frame.avi", true, true, PicturesAndSound("320k", {"-frames:a", "1"})}, false},
    // Says its rate varies.
    {Lasting({"sound_vbr_500ms.mp3", false, true, With({"-c:a", "libmp3lame", "-q:a", "0"}, kStereo)}, 0.5), false},
};

void PrintTo(const ShortCase& c, std::ostream* out) { *out << c.clip.name; }

class ShortSoundOf : public ::testing::TestWithParam<ShortCase> {};

TEST_P(ShortSoundOf, ReachesTheFileWhicheverRouteItTakes)
{
    const ShortCase& c = GetParam();
    ScratchDir out;
    const std::string clip = Clip(c.clip);
    const SourceSound source = SoundIn(clip, out);
    ASSERT_GT(source.seconds, 0) << clip;
    const std::string target = out.File("out.rvf");
    rvf::Reader reader;
    ASSERT_NO_FATAL_FAILURE(ConvertAndRead(clip, target, 69.001, reader));
    const rvf::WalkSummary& summary = reader.Summary();
    ASSERT_TRUE(summary.mp3Format) << "no sound in the file";
    const double frame = source.frameSeconds + 1e-3;
    if (c.clip.pictures) {
        // Sound that ends first is made up to the pictures' length.
        EXPECT_GE(summary.audioSeconds, source.seconds - frame);
        EXPECT_GE(summary.audioSeconds, summary.videoSeconds - 1e-3);
        EXPECT_LE(summary.audioSeconds, std::max(source.seconds, summary.videoSeconds) + frame);
    } else {
        EXPECT_NEAR(summary.audioSeconds, source.seconds, frame);
    }

    std::vector<uint8_t> written;
    ASSERT_TRUE(reader.ReadMp3(written));
    const bool whole =
        std::search(written.begin(), written.end(), source.frames.begin(), source.frames.end()) != written.end();
    EXPECT_EQ(whole, c.passedThrough);
    if (!c.passedThrough) {
        EXPECT_EQ(summary.mp3PeakKbps, 128);
    }
}

INSTANTIATE_TEST_SUITE_P(Sources, ShortSoundOf, ::testing::ValuesIn(kShortCases),
                         [](const auto& info) { return movlark_test::TestNameOf(info.param.clip.name); });

// The first sound track is the one converted, whichever route it takes; a
// later MP3 track does not take the writer's input from it.
TEST(SoundTracks, TheFirstIsConvertedTheOthersDrained)
{
    struct Case {
        ClipKind clip;
        bool mp3First;
    } cases[] = {
        {{"mp3_then_aac.mkv", true, true,
          {"-f", "lavfi", "-i", "sine=frequency=880:duration=1", "-map", "0:v", "-map", "1:a", "-map", "2:a", "-c:v",
           "libx264", "-preset", "ultrafast", "-c:a:0", "libmp3lame", "-b:a:0", "128k", "-c:a:1", "aac"}},
         true},
        {{"aac_then_mp3.mkv", true, true,
          {"-f", "lavfi", "-i", "sine=frequency=880:duration=1", "-map", "0:v", "-map", "2:a", "-map", "1:a", "-c:v",
           "libx264", "-preset", "ultrafast", "-c:a:0", "aac", "-c:a:1", "libmp3lame", "-b:a:1", "128k"}},
         false},
    };
    for (const Case& c : cases) {
        ScratchDir out;
        const std::string clip = Clip(c.clip);
        const std::string target = out.File("out.rvf");
        Conversion conversion = BuildConversion(clip, target);
        ASSERT_EQ(conversion.rendered, VFW_S_PARTIAL_RENDER) << c.clip.name;
        ASSERT_EQ(conversion.control->Run(), S_OK);
        const GraphEnd end = WaitForEnd(conversion.events.Get());
        ASSERT_EQ(end.code, EC_COMPLETE) << c.clip.name << ": " << end.message;
        rvf::Reader reader;
        ASSERT_TRUE(reader.Open(target));
        EXPECT_TRUE(reader.Playable()) << c.clip.name;
        std::vector<uint8_t> written;
        ASSERT_TRUE(reader.ReadMp3(written));
        const std::vector<uint8_t> inner = InnerFrames(SourceFrames(clip, out, c.mp3First ? "0:a:0" : "0:a:1"));
        ASSERT_FALSE(inner.empty()) << c.clip.name;
        EXPECT_EQ(std::search(written.begin(), written.end(), inner.begin(), inner.end()) != written.end(), c.mp3First)
            << c.clip.name;
    }
}

}  // namespace
