// Sound plays in step with its pictures: a click in the source lands where
// it was, decoding the file's sound with a standard MP3 decoder (which
// adds its 529 samples of delay, as the player's does), at the start and
// after a long clip alike.
#include "media_test_support.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>

using namespace media_test;

namespace {

constexpr double kToleranceSeconds = 0.005;

struct Case {
    ClipKind clip;
    std::vector<double> clicks;  // seconds
    bool copied;                 // MP3 the writer takes as it is
};

// A click of two samples at each time, at 44.1 kHz.
std::string ClickSound(const std::vector<double>& clicks, double seconds)
{
    std::string expression;
    for (double at : clicks) {
        const long sample = std::lround(at * 44100);
        expression += (expression.empty() ? "" : "+") + std::string("between(n,") + std::to_string(sample) + "," +
                      std::to_string(sample + 1) + ")*0.9";
    }
    return "aevalsrc='" + expression + "':s=44100:d=" + std::to_string(seconds);
}

ClipKind ClickClip(const char* name, const std::vector<double>& clicks, double seconds, std::vector<std::string> codec)
{
    std::vector<std::string> args = {"-f", "lavfi", "-i", ClickSound(clicks, seconds), "-t", std::to_string(seconds)};
    args.insert(args.end(), codec.begin(), codec.end());
    return {name, true, false, args, seconds, "96x64"};
}

const std::vector<double> kEarly = {0.5};
const std::vector<double> kEarlyAndLate = {0.5, 29.5};

const Case kCases[] = {
    {ClickClip("click_aac.mp4", kEarly, 1, {"-c:v", "mpeg4", "-c:a", "aac"}), kEarly, false},
    {ClickClip("click_pcm.avi", kEarly, 1, {"-c:v", "mpeg4", "-c:a", "pcm_s16le"}), kEarly, false},
    {ClickClip("click_vorbis.ogv", kEarly, 1, {"-c:v", "libtheora", "-c:a", "libvorbis"}), kEarly, false},
    {ClickClip("click_mp2.mpg", kEarly, 1, {"-c:v", "mpeg2video", "-c:a", "mp2", "-f", "mpeg"}), kEarly, false},
    {ClickClip("click_long_aac.mkv", kEarlyAndLate, 30, {"-c:v", "mpeg4", "-c:a", "aac"}), kEarlyAndLate, false},
    {ClickClip("click_mp3.avi", kEarly, 1, {"-c:v", "mpeg4", "-c:a", "libmp3lame", "-b:a", "128k"}), kEarly, true},
};

void PrintTo(const Case& c, std::ostream* out) { *out << c.clip.name; }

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

TEST_P(ClickIn, LandsWhereItIsInTheSource)
{
    const Case& c = GetParam();
    ScratchDir out;
    const std::string source = Clip(c.clip);
    ASSERT_TRUE(Convert(source, out.File("out.rvf")));
    const DecodedSound sound = SoundOf(out.File("out.rvf"), out);
    ASSERT_EQ(sound.rate, 44100);
    // The source's sound as ffmpeg plays it.
    const DecodedSound played = c.copied ? DecodeSound(source, 1, sound.rate, out) : DecodedSound();
    const long window = sound.rate / 10;
    for (double at : c.clicks) {
        const long expected = std::lround(at * sound.rate);
        const long ours = LoudestNear(sound.samples[0], expected, window);
        const long theirs = c.copied ? LoudestNear(played.samples.at(0), expected, window) : 0;
        // Copied sound plays as the source's does; what is encoded anew
        // plays where the source has it (ffmpeg itself leaves some codecs'
        // delay in, MPEG audio layer II's for one).
        const long reference = c.copied ? theirs : expected;
        EXPECT_NEAR(ours, reference, kToleranceSeconds * sound.rate) << "click at " << at << " s";
    }
}

INSTANTIATE_TEST_SUITE_P(Sources, ClickIn, ::testing::ValuesIn(kCases),
                         [](const auto& info) { return movlark_test::TestNameOf(info.param.clip.name); });

}  // namespace
