// Sound plays in step with its pictures: a click in the source lands where
// ffmpeg plays it against the source's first picture, decoding the file's
// sound with a standard MP3 decoder (which adds its 529 samples of delay,
// as the player's does), at the start and after a long clip alike, for
// every kind of sound a source has, encoded anew or copied.
#include "media_test_support.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <cstring>

using namespace media_test;

namespace {

constexpr double kToleranceSeconds = 0.005;

struct Sound {
    int rate = 44100;
    int channels = 1;
    double seconds = 1;
    std::vector<double> clicks = {0.5};
};

struct Case {
    ClipKind clip;
    std::vector<double> clicks;  // seconds
};

// A click of two samples at each time, on every channel.
std::string ClickSound(const Sound& sound)
{
    std::string expression;
    for (double at : sound.clicks) {
        const long sample = std::lround(at * sound.rate);
        expression += (expression.empty() ? "" : "+") + std::string("between(n,") + std::to_string(sample) + "," +
                      std::to_string(sample + 1) + ")*0.9";
    }
    std::string channels = expression;
    for (int c = 1; c < sound.channels; ++c)
        channels += "|" + expression;
    return "aevalsrc='" + channels + "':s=" + std::to_string(sound.rate) + ":d=" + std::to_string(sound.seconds);
}

Case ClickCase(const char* name, const Sound& sound, std::vector<std::string> codec)
{
    std::vector<std::string> args = {"-f", "lavfi", "-i", ClickSound(sound), "-t", std::to_string(sound.seconds)};
    args.insert(args.end(), codec.begin(), codec.end());
    return {{name, true, false, args, sound.seconds, "96x64"}, sound.clicks};
}

const Sound kMono44{};
const Sound kStereo44{44100, 2};
const Sound kStereo48{48000, 2};
const Sound kMono48{48000, 1};
// The encoder takes 32 kHz at the least: this one goes through the resampler.
const Sound kMono22{22050, 1};
const Sound kStereo32{32000, 2};
// A drift of a millisecond a minute shows in 20 s as well as in 60 s.
const Sound kLong44{44100, 2, 20, {0.5, 19.5}};
const Sound kLong48{48000, 2, 20, {0.5, 19.5}};
const Sound kLong22{22050, 1, 20, {0.5, 19.5}};

std::vector<std::string> Mpeg4With(std::vector<std::string> sound)
{
    sound.insert(sound.begin(), {"-c:v", "mpeg4"});
    return sound;
}

const std::vector<std::string> kMpegPs = {"-c:v", "mpeg2video", "-c:a", "mp2", "-f", "mpeg"};
const std::vector<std::string> kWebm = {"-c:v", "libvpx", "-c:a", "libopus"};
const std::vector<std::string> kOgg = {"-c:v", "libtheora", "-c:a", "libvorbis"};
const std::vector<std::string> kAsf = {"-c:v", "wmv2", "-c:a", "wmav2"};

// Matroska, WebM and ASF keep a sound encoder's delay in the times: the
// sound starts before the pictures by part of an MP3 frame (AC-3 by 256
// samples, Opus by its pre-skip, WMA by 2048 samples, AAC by 1024).
const Case kCases[] = {
    ClickCase("click_aac_mono44.mp4", kMono44, Mpeg4With({"-c:a", "aac"})),
    ClickCase("click_aac_stereo48.mp4", kStereo48, Mpeg4With({"-c:a", "aac"})),
    ClickCase("click_aac_mono22.mp4", kMono22, Mpeg4With({"-c:a", "aac"})),
    ClickCase("click_aac_long22.mp4", kLong22, Mpeg4With({"-c:a", "aac"})),
    ClickCase("click_aac_long44.mkv", kLong44, Mpeg4With({"-c:a", "aac"})),
    ClickCase("click_ac3_stereo48.mkv", kStereo48, Mpeg4With({"-c:a", "ac3"})),
    ClickCase("click_eac3_stereo48.mkv", kStereo48, Mpeg4With({"-c:a", "eac3"})),
    ClickCase("click_vorbis_mono44.ogv", kMono44, kOgg),
    ClickCase("click_vorbis_stereo48.mkv", kStereo48, Mpeg4With({"-c:a", "libvorbis"})),
    ClickCase("click_opus_mono48.webm", kMono48, kWebm),
    ClickCase("click_opus_long48.webm", kLong48, kWebm),
    ClickCase("click_mp2_mono44.mpg", kMono44, kMpegPs),
    ClickCase("click_mp2_long48.mpg", kLong48, kMpegPs),
    ClickCase("click_wma_mono44.wmv", kMono44, kAsf),
    ClickCase("click_wma_stereo32.wmv", kStereo32, kAsf),
    ClickCase("click_flac_stereo44.mkv", kStereo44, Mpeg4With({"-c:a", "flac"})),
    ClickCase("click_pcm_mono44.avi", kMono44, Mpeg4With({"-c:a", "pcm_s16le"})),
    ClickCase("click_pcm_long22.avi", kLong22, Mpeg4With({"-c:a", "pcm_s16le"})),
    ClickCase("click_pcm_stereo48.wav", kStereo48, {"-vn", "-c:a", "pcm_s16le"}),
    // A rate that varies: encoded anew; AVI has nothing to tell its
    // encoder's delay, which plays as the source's does.
    ClickCase("click_mp3_vbr_stereo44.mp4", kStereo44, Mpeg4With({"-c:a", "libmp3lame", "-q:a", "4"})),
    ClickCase("click_mp3_vbr_mono48.avi", kMono48, Mpeg4With({"-c:a", "libmp3lame", "-q:a", "4"})),
    // A constant rate: copied.
    ClickCase("click_mp3_mono44.avi", kMono44, Mpeg4With({"-c:a", "libmp3lame", "-b:a", "128k"})),
    ClickCase("click_mp3_stereo44.mp4", kStereo44, Mpeg4With({"-c:a", "libmp3lame", "-b:a", "128k"})),
    ClickCase("click_mp3_stereo48.mkv", kStereo48, Mpeg4With({"-c:a", "libmp3lame", "-b:a", "128k"})),
    ClickCase("click_mp3_long44.avi", kLong44, Mpeg4With({"-c:a", "libmp3lame", "-b:a", "128k"})),
};

void PrintTo(const Case& c, std::ostream* out) { *out << c.clip.name; }

// The source's sound (its first channel) as ffmpeg plays it beside its
// pictures: the sound's times kept, and from the first picture on.
std::vector<float> PlayedFromFirstPicture(const std::string& source, int rate, const ScratchDir& scratch)
{
    const std::string startPath = scratch.File("start.txt");
    const std::string rawPath = scratch.File("played.f32");
    if (RunProgram({"ffprobe", "-v", "error", "-select_streams", "v:0", "-show_entries", "stream=start_time", "-of",
                    "csv=p=0", "-o", startPath, source}) != 0 ||
        RunProgram({"ffmpeg", "-hide_banner", "-loglevel", "error", "-nostdin", "-y", "-copyts", "-i", source, "-map",
                    "0:a:0", "-af", "aresample=async=1:first_pts=0", "-f", "f32le", "-ac", "1", "-ar",
                    std::to_string(rate), rawPath}) != 0)
        return {};
    const double start = std::strtod(ReadFile(startPath).c_str(), nullptr);  // none without pictures
    const std::string raw = ReadFile(rawPath);
    const size_t skip = static_cast<size_t>(std::max(0L, std::lround(start * rate))) * sizeof(float);
    std::vector<float> samples(raw.size() > skip ? (raw.size() - skip) / sizeof(float) : 0);
    if (!samples.empty())
        std::memcpy(samples.data(), raw.data() + skip, samples.size() * sizeof(float));
    return samples;
}

// The sample of the loudest click within `window` samples of `around`.
long LoudestNear(const std::vector<float>& samples, long around, long window)
{
    long best = -1;
    float loudest = 0;
    for (long i = std::max(0L, around - window); i < std::min<long>(samples.size(), around + window); ++i) {
        if (std::fabs(samples[static_cast<size_t>(i)]) > loudest) {
            loudest = std::fabs(samples[static_cast<size_t>(i)]);
            best = i;
        }
    }
    return best;
}

class ClickIn : public ::testing::TestWithParam<Case> {};

TEST_P(ClickIn, LandsWhereTheSourcePlaysIt)
{
    const Case& c = GetParam();
    ScratchDir out;
    const std::string source = Clip(c.clip);
    ASSERT_TRUE(Convert(source, out.File("out.rvf")));
    const DecodedSound sound = SoundOf(out.File("out.rvf"), out);
    ASSERT_GT(sound.rate, 0);
    const std::vector<float> played = PlayedFromFirstPicture(source, sound.rate, out);
    ASSERT_FALSE(played.empty());
    const long window = sound.rate / 10;
    for (double at : c.clicks) {
        const long expected = std::lround(at * sound.rate);
        const long ours = LoudestNear(sound.samples[0], expected, window);
        const long theirs = LoudestNear(played, expected, window);
        EXPECT_NEAR(ours, theirs, kToleranceSeconds * sound.rate) << "click at " << at << " s";
    }
}

INSTANTIATE_TEST_SUITE_P(Sources, ClickIn, ::testing::ValuesIn(kCases),
                         [](const auto& info) { return movlark_test::TestNameOf(info.param.clip.name); });

}  // namespace
