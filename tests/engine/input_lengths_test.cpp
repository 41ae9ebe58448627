// What an input says it holds, read where the framework's demultiplexers
// do not tell it: an AVI's header, a Matroska track's duration tag.
#include "engine/avi_header.h"
#include "platform/filters/stream_length.h"
#include "tests/support/ffmpeg_clips.h"
#include "tests/support/scratch_dir.h"

#include <gtest/gtest.h>

#include <string>

namespace {

constexpr int64_t kMs = 1'000'000;

TEST(AviHeader, TellsEachStreamsLengthWhateverFollowsIt)
{
    movlark_test::ScratchDir dir;
    ASSERT_TRUE(movlark_test::MakeClip(
        dir / "clip.avi",
        {"clip.avi", true, true, {"-c:v", "mpeg4", "-c:a", "libmp3lame", "-af", "atrim=end=0.3", "-f", "avi"}, 3.0}));
    ASSERT_TRUE(movlark_test::MakeClip(dir / "clip.mkv", {"clip.mkv", true, false, {"-c:v", "mpeg4"}, 1.0}));
    const std::string avi = movlark_test::ReadFile(dir / "clip.avi");
    movlark_test::WriteFile(dir / "cut.avi", avi.substr(0, avi.size() / 10));
    movlark_test::WriteFile(dir / "header-cut.avi", avi.substr(0, 200));
    struct Case {
        const char* file;
        int64_t wholeMs, picturesMs, soundMs;  // each within 50 ms; 0: none
    } cases[] = {
        {"clip.avi", 3000, 3000, 300},
        {"cut.avi", 3000, 3000, 300},
        {"header-cut.avi", 0, 0, 0},
        {"clip.mkv", 0, 0, 0},
        {"missing.avi", 0, 0, 0},
    };
    for (const Case& c : cases) {
        const engine::AviLengths lengths = engine::ReadAviLengths(dir / c.file);
        EXPECT_NEAR(lengths.wholeNs, c.wholeMs * kMs, 50 * kMs) << c.file;
        EXPECT_NEAR(lengths.picturesNs, c.picturesMs * kMs, 50 * kMs) << c.file;
        EXPECT_NEAR(lengths.soundNs, c.soundMs * kMs, 50 * kMs) << c.file;
    }
}

TEST(StreamLength, ReadsAMatroskaTracksDurationTag)
{
    struct Case {
        const char* text;
        int64_t ns;
    } cases[] = {
        {"DURATION=00:00:00.325000000", 325 * kMs},
        {"DURATION=1:02:03.5", ((62 * 60) + 3) * 1000 * kMs + 500 * kMs},
        {"DURATION=00:00:03", 3000 * kMs},
        {"DURATION=00:61:00.0", -1},
        {"DURATION=00:00", -1},
        {"DURATION=00:00:01.0 trailing", -1},
        {"DURATION=00:00:00.000", -1},
        {"TITLE=00:00:01.0", -1},
        {"", -1},
    };
    for (const Case& c : cases)
        EXPECT_EQ(platform::LengthOfDurationTag(c.text), c.ns) << c.text;
    EXPECT_EQ(platform::LengthOfDurationTag(nullptr), -1);
}

}  // namespace
