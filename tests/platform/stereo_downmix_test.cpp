// Sound of any channel layout comes out as the device plays it: mono as
// mono, stereo as stereo, a film's surround mixed down to stereo with its
// dialogue clear and its LFE left out.
#include "media_test_support.h"

#include "platform/filters/stereo_downmix.h"

#include <gtest/gtest.h>

#include <cmath>

using namespace media_test;

namespace {

constexpr double kDialogueHz = 1000;
constexpr double kLfeHz = 60;
constexpr double kToneAmplitude = 0.5;

// 5.1 with a tone on the centre only and another on the LFE only.
const char* const kCentreAndLfe =
    "aevalsrc=0|0|0.5*sin(2*PI*1000*t)|0.5*sin(2*PI*60*t)|0|0:s=48000:d=1:c=5.1";

struct Case {
    ClipKind clip;
    int channels;           // what the device's file holds
    double centreExpected;  // the dialogue tone's amplitude in each channel
};

// ffmpeg's default stereo downmix: the centre at -3 dB, the whole scaled by
// 1 / (1 + 2 x 0.707) so that it cannot clip.
const double kFfmpegCentre = kToneAmplitude * M_SQRT1_2 / (1 + 2 * M_SQRT1_2);

const Case kCases[] = {
    {{"surround_ac3.mkv", true, false, {"-f", "lavfi", "-i", kCentreAndLfe, "-c:v", "mpeg4", "-c:a", "ac3", "-b:a", "384k"}},
     2, kFfmpegCentre},
    {{"surround_aac.mp4", true, false, {"-f", "lavfi", "-i", kCentreAndLfe, "-c:v", "mpeg4", "-c:a", "aac"}},
     2, kFfmpegCentre},
    {{"stereo_aac.mp4", true, false,
      {"-f", "lavfi", "-i", "aevalsrc=0.5*sin(2*PI*1000*t)|0.5*sin(2*PI*1000*t):s=48000:d=1", "-c:v", "mpeg4", "-c:a",
       "aac"}},
     2, kToneAmplitude},
    {{"mono_aac.mp4", true, false,
      {"-f", "lavfi", "-i", "aevalsrc=0.5*sin(2*PI*1000*t):s=48000:d=1", "-c:v", "mpeg4", "-c:a", "aac"}}, 1,
     kToneAmplitude},
};

void PrintTo(const Case& c, std::ostream* out) { *out << c.clip.name; }

class SoundOfLayout : public ::testing::TestWithParam<Case> {};

TEST_P(SoundOfLayout, ComesOutInTheChannelsTheDevicePlaysAtFullLevel)
{
    const Case& c = GetParam();
    ScratchDir out;
    ASSERT_TRUE(Convert(Clip(c.clip), out.File("out.rvf")));
    const DecodedSound sound = SoundOf(out.File("out.rvf"), out);
    ASSERT_EQ(sound.channels, c.channels);
    for (int channel = 0; channel < sound.channels; ++channel) {
        const std::vector<float>& samples = sound.samples[static_cast<size_t>(channel)];
        // The MP3 encoder itself takes up to half a decibel off a pure tone.
        const double dialogue = ToneAmplitude(samples, sound.rate, kDialogueHz);
        EXPECT_GT(20 * std::log10(dialogue / c.centreExpected), -0.7) << "channel " << channel << ": " << dialogue;
        EXPECT_LT(20 * std::log10(dialogue / c.centreExpected), 0.3) << "channel " << channel << ": " << dialogue;
        EXPECT_LT(ToneAmplitude(samples, sound.rate, kLfeHz), 0.001) << "channel " << channel;
    }
}

INSTANTIATE_TEST_SUITE_P(Layouts, SoundOfLayout, ::testing::ValuesIn(kCases),
                         [](const auto& info) { return movlark_test::TestNameOf(info.param.clip.name); });

// Channels without positions (as the framework's caps without a channel
// mask) take the usual layout of their count; whatever the layout, the mix
// cannot clip: every channel at full scale and in phase sums to no more
// than full scale on either side.
TEST(StereoDownmix, UnpositionedChannelsTakeTheUsualLayoutAndNeverClip)
{
    for (int channels : {3, 4, 5, 6, 8}) {
        GstAudioInfo info;
        gst_audio_info_set_format(&info, GST_AUDIO_FORMAT_F32, 48000, channels, nullptr);
        const auto rows = platform::StereoDownmixOf(info);
        for (const std::vector<float>& row : rows) {
            ASSERT_EQ(row.size(), static_cast<size_t>(channels));
            double sum = 0;
            for (float share : row)
                sum += share;
            EXPECT_LE(sum, 1.0 + 1e-6) << channels << " channels";
            EXPECT_GT(sum, 0.9) << channels << " channels";
        }
        if (channels == 6) {  // 5.1: FL FR FC LFE RL RR
            EXPECT_FLOAT_EQ(rows[0][2], rows[1][2]);
            EXPECT_NEAR(rows[0][2] / rows[0][0], M_SQRT1_2, 1e-6);
            EXPECT_EQ(rows[0][3], 0.0f);
            EXPECT_EQ(rows[1][3], 0.0f);
        }
    }
}

}  // namespace
