// Which MP3 streams go to the writer as they are: the judgement on their
// first frames, on frames made here byte by byte.
#include "platform/graph/mp3_pass_through.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

using platform::Mp3PassThroughJudge;
using Verdict = Mp3PassThroughJudge::Verdict;

namespace {

// MPEG-1 layer III at 44.1 kHz; bit rate index 9 is 128 kbit/s, 10 160,
// 14 320, 4 56, 1 32 (the lowest), 0 free format. Channel mode 1 is joint stereo, 2 dual.
std::vector<uint8_t> Frame(int bitrateIndex, int mode = 1, const char* tag = nullptr)
{
    static const int kKbps[16] = {0, 32, 40, 48, 56, 64, 80, 96, 112, 128, 160, 192, 224, 256, 320, 0};
    const int kbps = bitrateIndex == 0 ? 128 : kKbps[bitrateIndex];
    std::vector<uint8_t> frame(static_cast<size_t>(144000 * kbps / 44100), 0);
    frame[0] = 0xFF;
    frame[1] = 0xFB;
    frame[2] = static_cast<uint8_t>(bitrateIndex << 4);
    frame[3] = static_cast<uint8_t>(mode << 6);
    if (tag)
        std::memcpy(frame.data() + 4 + 32, tag, 4);  // after the side information of a stereo frame
    return frame;
}

std::vector<uint8_t> Frames(int count, int bitrateIndex, int mode = 1)
{
    std::vector<uint8_t> stream;
    for (int i = 0; i < count; ++i) {
        const std::vector<uint8_t> frame = Frame(bitrateIndex, mode);
        stream.insert(stream.end(), frame.begin(), frame.end());
    }
    return stream;
}

std::vector<uint8_t> operator+(std::vector<uint8_t> a, const std::vector<uint8_t>& b)
{
    a.insert(a.end(), b.begin(), b.end());
    return a;
}

std::vector<uint8_t> WithoutTheLast(size_t bytes, std::vector<uint8_t> stream)
{
    stream.erase(stream.end() - static_cast<std::ptrdiff_t>(bytes), stream.end());
    return stream;
}

// A second of 44.1 kHz MPEG-1 sound is 39 frames.
constexpr int kSecond = 39;

TEST(Mp3PassThrough, JudgesTheFirstSecondOfFrames)
{
    struct Case {
        const char* what;
        double rate;
        bool pictures;
        std::vector<uint8_t> stream;
        Verdict verdict;
    } cases[] = {
        {"128 kbit/s at the default rate", 69.001, true, Frames(kSecond, 9), Verdict::PassThrough},
        {"128 kbit/s at the highest rate", 70, true, Frames(kSecond, 9), Verdict::PassThrough},
        {"160 kbit/s at the default rate", 69.001, true, Frames(kSecond, 10), Verdict::Reencode},
        {"320 kbit/s at the default rate", 69.001, true, Frames(kSecond, 14), Verdict::Reencode},
        {"320 kbit/s at 25 frames a second", 25, true, Frames(kSecond, 14), Verdict::PassThrough},
        {"320 kbit/s with no pictures", 69.001, false, Frames(kSecond, 14), Verdict::PassThrough},
        {"a bit rate that changes", 25, true, Frames(10, 9) + Frames(kSecond, 10), Verdict::Reencode},
        {"an Info frame of its own bit rate", 69.001, true, Frame(4, 1, "Info") + Frames(kSecond, 9),
         Verdict::PassThrough},
        {"a Xing frame", 25, true, Frame(4, 1, "Xing") + Frames(kSecond, 9), Verdict::Reencode},
        {"a VBRI frame", 25, true, Frame(4, 1, "VBRI") + Frames(kSecond, 9), Verdict::Reencode},
        {"an Info frame later on", 25, true, Frames(3, 9) + Frame(4, 1, "Info") + Frames(kSecond, 9),
         Verdict::Reencode},
        {"the lowest bit rate throughout", 69.001, true, Frames(kSecond, 1), Verdict::Reencode},
        {"dual channel", 69.001, true, Frames(kSecond, 9, 2), Verdict::Reencode},
        {"free format", 69.001, true, Frames(kSecond, 0), Verdict::Reencode},
        {"bytes between frames", 69.001, true, Frames(5, 9) + std::vector<uint8_t>(7, 0x55) + Frames(kSecond, 9),
         Verdict::Reencode},
        {"a change of channels", 69.001, true, Frames(5, 9) + Frames(kSecond, 9, 3), Verdict::Reencode},
    };
    for (const Case& c : cases) {
        // Whole frames at once, and the same bytes in cuts that split them.
        for (size_t cut : {c.stream.size(), size_t{100}}) {
            Mp3PassThroughJudge judge(c.rate, c.pictures);
            for (size_t at = 0; at < c.stream.size() && judge.Current() == Verdict::Undecided; at += cut)
                judge.Look(c.stream.data() + at, std::min(cut, c.stream.size() - at));
            EXPECT_EQ(judge.Current(), c.verdict) << c.what << ", in cuts of " << cut;
        }
    }
}

TEST(Mp3PassThrough, WaitsForASecondOfFramesOrTheEnd)
{
    Mp3PassThroughJudge judge(69.001, true);
    const std::vector<uint8_t> almost = Frames(kSecond - 1, 9);
    EXPECT_EQ(judge.Look(almost.data(), almost.size()), Verdict::Undecided);
    const std::vector<uint8_t> last = Frame(9);
    EXPECT_EQ(judge.Look(last.data(), last.size()), Verdict::PassThrough);

    // A short stream ends first: whole frames pass, nothing or a cut frame
    // does not.
    struct Case {
        const char* what;
        std::vector<uint8_t> stream;
        Verdict verdict;
    } ends[] = {
        {"a few whole frames", Frames(3, 9), Verdict::PassThrough},
        {"a few frames at the lowest bit rate", Frames(3, 1), Verdict::PassThrough},
        {"no frames", {}, Verdict::Reencode},
        {"only an Info frame", Frame(4, 1, "Info"), Verdict::Reencode},
        {"a frame cut short", WithoutTheLast(100, Frames(4, 9)), Verdict::Reencode},
    };
    for (const Case& c : ends) {
        Mp3PassThroughJudge early(69.001, true);
        if (!c.stream.empty()) {
            EXPECT_EQ(early.Look(c.stream.data(), c.stream.size()), Verdict::Undecided) << c.what;
        }
        EXPECT_EQ(early.End(), c.verdict) << c.what;
    }
}

}  // namespace
