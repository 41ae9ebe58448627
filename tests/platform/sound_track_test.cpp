// Of a file's sound tracks the writer takes the one asked for, else the
// one the file marks as its default, else the first.
#include "media_test_support.h"

#include "platform/graph/sound_track_choice.h"

#include <gtest/gtest.h>

using namespace media_test;

namespace {

constexpr double kToneHz = 1000;

// Two sound tracks: the first German, silent and not marked; the second
// English, a tone, marked as the default. `defaultSecond` false: neither
// is marked.
std::string TwoTracks(bool defaultSecond)
{
    std::vector<std::string> args = {"-f", "lavfi", "-i", "anullsrc=r=44100:cl=stereo", "-f", "lavfi", "-i",
                                     "sine=frequency=1000:sample_rate=44100:duration=1",
                                     "-map", "0", "-map", "1", "-map", "2", "-t", "1", "-c:v", "mpeg4", "-c:a", "aac",
                                     "-metadata:s:a:0", "language=deu", "-metadata:s:a:1", "language=eng",
                                     "-disposition:a:0", "0", "-disposition:a:1", defaultSecond ? "default" : "0"};
    return Clip({defaultSecond ? "deu_eng_default.mkv" : "deu_eng_unmarked.mkv", true, false, args});
}

struct Case {
    const char* name;
    bool defaultSecond;
    const char* choice;
    bool tone;  // the English track was taken
};

const Case kCases[] = {
    {"marked_default", true, "", true},
    {"first_when_none_is_marked", false, "", false},
    {"by_number_1", true, "1", false},
    {"by_number_2", false, "2", true},
    {"by_language_deu", true, "deu", false},
    {"by_two_letter_language_en", false, "en", true},
    {"by_language_in_capitals", false, "ENG", true},
};

void PrintTo(const Case& c, std::ostream* out) { *out << c.name; }

class SoundTrackOf : public ::testing::TestWithParam<Case> {};

TEST_P(SoundTrackOf, IsTheOneAskedForOrTheFilesDefault)
{
    const Case& c = GetParam();
    ScratchDir out;
    ASSERT_TRUE(Convert(TwoTracks(c.defaultSecond), out.File("out.rvf"), c.choice));
    const DecodedSound sound = SoundOf(out.File("out.rvf"), out);
    ASSERT_GT(sound.channels, 0);
    const double tone = ToneAmplitude(sound.samples[0], sound.rate, kToneHz);
    if (c.tone)
        EXPECT_GT(tone, 0.1);
    else
        EXPECT_LT(tone, 0.001);
}

INSTANTIATE_TEST_SUITE_P(Choices, SoundTrackOf, ::testing::ValuesIn(kCases),
                         [](const auto& info) { return std::string(info.param.name); });

// A track the file does not have fails the conversion instead of giving
// another one's sound.
TEST(SoundTrack, OneTheFileDoesNotHaveFailsTheRender)
{
    for (const char* choice : {"3", "fra"}) {
        ScratchDir out;
        Conversion conversion = BuildConversion(TwoTracks(true), out.File("out.rvf"), 69.001, choice);
        EXPECT_EQ(conversion.rendered, VFW_E_NOT_FOUND) << choice;
        EXPECT_TRUE(out.Entries().empty()) << choice;
    }
    // Sound asked for from a file with none.
    ScratchDir out;
    const std::string pictures = Clip({"pictures_only.mkv", true, false, {"-c:v", "mpeg4"}});
    EXPECT_EQ(BuildConversion(pictures, out.File("out.rvf"), 69.001, "1").rendered, VFW_E_NOT_FOUND);
}

TEST(SoundTrack, ChoicesAreNumbersFromOneOrLanguageCodes)
{
    for (const char* good : {"1", "12", "en", "eng", "DEU"})
        EXPECT_TRUE(platform::IsSoundTrackChoice(good)) << good;
    for (const char* bad : {"", "0", "-1", "1a", "e", "english", "en-GB", "999999"})
        EXPECT_FALSE(platform::IsSoundTrackChoice(bad)) << bad;
}

}  // namespace
