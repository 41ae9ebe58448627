// The reader catches every broken rule of the player's walk that is planted
// in a good file, at the block where it breaks, and refuses what is no video
// file of this kind without crashing.
#include "media.h"

#include "rvf/byte_order.h"
#include "rvf/format.h"
#include "rvf/frame_rate.h"
#include "rvf/layout.h"
#include "rvf/reader.h"

#include <gtest/gtest.h>

#include <cmath>
#include <fstream>
#include <functional>
#include <iterator>

namespace {

using Bytes = std::vector<uint8_t>;
constexpr size_t kBlock = rvf::kBlockSize;
// Below -1, the lowest block number the tests accept, so it cannot be mistaken for a block the
// reader reports. A plant returns it when only the problem's text is to be matched.
constexpr int64_t kAnyBlock = -2;

// A path that cannot be opened gives no bytes and no error here; the tests that take a whole good
// file check for an empty one before they use it.
Bytes ReadAll(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    return Bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

// A second of pictures and sound, and a second of pictures alone.
const Bytes& GoodFile(bool sound)
{
    // One file for each value of `sound`, with false as index 0 and true as 1, built at the first
    // call and kept for the run. Callers get a reference to the kept bytes, so a test must copy
    // them before it changes anything.
    static Bytes files[2];
    Bytes& file = files[sound];
    if (file.empty()) {
        rvftest::ScratchDir folder;
        rvftest::ClipRecipe clip;
        clip.sound = sound;
        // EXPECT and not ASSERT, since ASSERT returns without a value and so works only in a void
        // function.
        EXPECT_TRUE(rvftest::WriteClip(folder.File("good.rvf"), clip));
        file = ReadAll(folder.File("good.rvf"));
    }
    return file;
}

// The index counts 32-bit big-endian words from the start of the file: field 33 is bytes 132 to
// 135. Nothing checks that the file reaches that far.
void SetField(Bytes& file, unsigned index, uint32_t value) { rvf::PutBe32(file.data() + 4 * index, value); }
uint32_t Field(const Bytes& file, unsigned index) { return rvf::GetBe32(file.data() + 4 * index); }
// Points into the vector's own storage, so the pointer must not be kept across an erase or insert.
// The block number is not checked.
uint8_t* Block(Bytes& file, int64_t block) { return file.data() + size_t(block) * kBlock; }
// The first four bytes alone decide: whatever does not begin with the audio magic counts as video,
// block 0 aside.
bool IsAudio(const Bytes& file, int64_t block) { return rvf::GetBe32(file.data() + size_t(block) * kBlock) == rvf::kAudioMagic; }
// Rounds down, so a cut block at the end is not counted; its number is the one this returns.
int64_t Blocks(const Bytes& file) { return int64_t(file.size() / kBlock); }

// The n-th audio block of the file (from 0; negative from the end).
int64_t AudioBlock(const Bytes& file, int n)
{
    // Gathers the audio blocks anew from the bytes as they now stand, so the answer changes once a
    // plant has altered a magic or cut the file. Block 0 is the header and is left out.
    std::vector<int64_t> audio;
    for (int64_t b = 1; b < Blocks(file); ++b)
        if (IsAudio(file, b))
            audio.push_back(b);
    // With 10 audio blocks, -1 gives index 9, the last. Asking for more than there are throws from
    // at(), also for negative n, where the subtraction wraps to a huge index.
    return n >= 0 ? audio.at(size_t(n)) : audio.at(audio.size() - size_t(-n));
}
// Returns -1 when nothing but audio blocks follow, which is no block to index with.
int64_t FirstVideoAfter(const Bytes& file, int64_t block)
{
    for (int64_t b = block + 1; b < Blocks(file); ++b)
        if (!IsAudio(file, b))
            return b;
    return -1;
}

// One row of a test table, and one test of its own: a single change to a copy of the good file,
// and what the reader must say about it.
struct Planted {
    // Becomes part of the test's name, so it must be unique in its table and hold only letters,
    // digits and underscores.
    const char* name;
    bool sound;
    // Changes the file and returns the block where the rule breaks.
    std::function<int64_t(Bytes&)> plant;
    // A piece of the expected text, not the whole of it; it has to be particular enough to tell
    // this rule from the others.
    const char* says;
};

int64_t AtHeader(Bytes&) { return 0; }

const Planted kPlanted[] = {
    {"Version", true, [](Bytes& f) { SetField(f, 1, 101); return AtHeader(f); }, "version is 101"},
    {"ReservedField", true, [](Bytes& f) { SetField(f, 41, 7); return AtHeader(f); }, "reserved header field 41"},
    {"AverageRateTooLow", true, [](Bytes& f) { SetField(f, 4, 4); return AtHeader(f); }, "at least 8"},
    {"PlainMp3", true, [](Bytes& f) { SetField(f, 32, 1); return AtHeader(f); }, "bits reversed"},
    {"FrameTimeBeyondTimer", true, [](Bytes& f) { SetField(f, 21, 600000); return AtHeader(f); }, "frame timer's reach"},
    {"FrameTimeBeyondOndio", true, [](Bytes& f) { SetField(f, 21, 500000); return AtHeader(f); }, "Ondio"},
    {"TooWide", true, [](Bytes& f) { SetField(f, 23, 120); return AtHeader(f); }, "not 1 to 112"},
    {"BlockTooSmall", true, [](Bytes& f) { SetField(f, 3, 100); return AtHeader(f); }, "cannot hold the header"},
    {"NothingInIt", false, [](Bytes& f) { SetField(f, 16, 0); return AtHeader(f); }, "neither video nor audio"},
    {"VideoStartOffBlock", true, [](Bytes& f) { SetField(f, 17, 900); return AtHeader(f); }, "video_1st_frame (900) is not the start"},
    {"AudioStartOnVideo", true,
     [](Bytes& f) { SetField(f, 33, 896); return int64_t(1); }, "audio_1st_frame is not an audio block"},
    // The bytes left of a cut block go unread; the block's loss is what breaks it.
    {"Truncated", true,
     [](Bytes& f) { f.erase(f.end() - 100, f.end()); return kAnyBlock; }, "next_block points beyond the end of the file"},
    {"VideoAfterFirstFrameNotAudio", true,
     [](Bytes& f) {
         // Block 2 held the first audio block. After the swap it stands in block 3, and field 33
         // is moved along to byte 2688, so the header still points at an audio block and only the
         // order of the blocks is wrong.
         std::swap_ranges(Block(f, 2), Block(f, 3), Block(f, 3));
         SetField(f, 33, 3 * kBlock);
         return int64_t(2);
     },
     "block after the first video block is not an audio block"},
    {"NextBlockTooFar", true,
     [](Bytes& f) {
         // Byte 5 of an audio block is the distance in blocks to the next one. If block 20 held 3,
         // it would now hold 4, and the problem is expected at block 24, where the link lands, not
         // at block 20.
         const int64_t a = AudioBlock(f, 3);
         Block(f, a)[5] += 1;
         return a + Block(f, a)[5];
     },
     "not an audio block"},
    {"NextBlockTooNear", true,
     [](Bytes& f) {
         int64_t a = 0;
         // Looks for a link of at least 2, as a link of 1 would drop to 0, which means the end of
         // the sound and breaks another rule. The condition also sets `a`, which keeps the block
         // found. A link of 2 becomes 1 and lands on the video block between.
         for (int n = 1; Block(f, a = AudioBlock(f, n))[5] < 2; ++n) {
         }
         Block(f, a)[5] -= 1;
         return a + Block(f, a)[5];
     },
     "not an audio block"},
    {"PreviousBlock", true,
     [](Bytes& f) {
         // Byte 4 is the distance back to the audio block before. A wrong one is reported at the
         // block that holds it, unlike a wrong forward link.
         const int64_t a = AudioBlock(f, 2);
         Block(f, a)[4] += 1;
         return a;
     },
     "previous_block"},
    {"AssociatedOutside", true,
     [](Bytes& f) {
         // Bytes 6 and 7 are a signed distance in blocks, stored as two's complement. From block
         // 2, -1000 leads to block -998, before the start of the file.
         rvf::PutBe16(Block(f, 2) + 6, static_cast<uint16_t>(-1000));
         return int64_t(2);
     },
     "does not point at a video block"},
    {"AssociatedAtAnotherTime", true,
     [](Bytes& f) {
         // The distance 1 - a leads from block a to block 1, the first picture: from block 60 it
         // is -59, stored as 65477. The target is a real video block, so only its time, 0 s, is
         // wrong for a block near the end.
         const int64_t a = AudioBlock(f, -2);
         rvf::PutBe16(Block(f, a) + 6, static_cast<uint16_t>(1 - a));
         return a;
     },
     "associated_video points at a frame of 0 s"},
    {"AssociatedRangeInHeader", true, [](Bytes& f) { SetField(f, 39, Field(f, 39) - 896); return AtHeader(f); },
     "audio_min_associated"},
    {"SoundEndsEarly", true,
     [](Bytes& f) {
         // A forward link of 0 marks the last audio block. Here more audio blocks follow it, which
         // the chain no longer reaches.
         const int64_t a = AudioBlock(f, 4);
         Block(f, a)[5] = 0;
         return a;
     },
     "the sound ends here"},
    {"BrokenMp3", true,
     [](Bytes& f) {
         // Bytes 8 and 9 give the place in the block where an MP3 frame begins. Clearing the four
         // bytes there wipes out the frame's header with its sync bits, so no frame can be
         // recognised where one is due.
         const int64_t a = AudioBlock(f, 5);
         const uint16_t start = rvf::GetBe16(Block(f, a) + 8);
         std::fill(Block(f, a) + start, Block(f, a) + start + 4, 0);
         return a;
     },
     "MP3 stream breaks"},
    {"PaddingNotZero", true,
     [](Bytes& f) {
         // Expected under the same words as a damaged frame: stray bytes after the last frame
         // count as a break in the stream.
         f.back() = 0x5A;
         return AudioBlock(f, -1);
     },
     "MP3 stream breaks"},
    {"FrameLooksLikeAudio", true,
     [](Bytes& f) {
         // The block is looked up before the magic is written, since afterwards it would count as
         // audio itself. The links stay as they were, so the chain steps over a block that now
         // claims to be part of it.
         const int64_t v = FirstVideoAfter(f, AudioBlock(f, 3));
         rvf::PutBe32(Block(f, v), rvf::kAudioMagic);
         return v;
     },
     "audio chain passes over"},
    {"FrameLooksLikeAudioWithoutSound", false,
     [](Bytes& f) {
         // With no sound, every block after the header is a picture, so block 5 is sure to be one.
         rvf::PutBe32(Block(f, 5), rvf::kAudioMagic);
         return int64_t(5);
     },
     "audio block in a file without sound"},
    {"LastAudioBlockCut", true,
     [](Bytes& f) {
         // Once the last audio block is gone, the second call finds the one that used to come
         // before it, whose link now leads past the end. That is the block to expect, so it must
         // be looked up after the erase.
         const int64_t last = AudioBlock(f, -1);
         f.erase(f.begin() + long(last) * long(kBlock), f.end());
         return AudioBlock(f, -1);
     },
     "next_block points beyond the end"},
    {"VideoPayloadSize", true, [](Bytes& f) { SetField(f, 19, Field(f, 19) + 896); return AtHeader(f); }, "video_payload_size"},
    {"AudioPayloadSize", true, [](Bytes& f) { SetField(f, 35, Field(f, 35) - 1); return AtHeader(f); }, "audio_payload_size"},
    {"VideoDuration", true, [](Bytes& f) { SetField(f, 18, Field(f, 18) + 100); return AtHeader(f); }, "video_duration"},
    {"AudioDuration", true, [](Bytes& f) { SetField(f, 34, Field(f, 34) + 100); return AtHeader(f); }, "audio_duration"},
    {"PeakBeyondTheBuffer", true, [](Bytes& f) { SetField(f, 5, 3'000'000); return AtHeader(f); }, "player's buffer"},
    {"VideoBitrate", true, [](Bytes& f) { SetField(f, 20, Field(f, 20) / 2); return AtHeader(f); }, "video_bitrate"},
};

// GoogleTest finds this by argument-dependent lookup, so it has to stay in the namespace of
// Planted. Without it a failing test would print the struct as raw bytes.
void PrintTo(const Planted& planted, std::ostream* out) { *out << planted.name; }

class ReaderRules : public testing::TestWithParam<Planted> {};

TEST_P(ReaderRules, CatchesThePlantedFault)
{
    const Planted& planted = GetParam();
    Bytes file = GoodFile(planted.sound);
    ASSERT_FALSE(file.empty());
    {
        // The untouched file must play first; otherwise a problem found below might not come from
        // the plant.
        rvf::Reader good;
        ASSERT_TRUE(good.OpenMemory(file.data(), file.size()));
        ASSERT_TRUE(good.Playable()) << good.Problems().front().text;
    }
    const int64_t block = planted.plant(file);
    rvf::Reader reader;
    const rvf::Status opened = reader.OpenMemory(file.data(), file.size());
    // A planted fault must not keep the file from opening: it is to be listed among the problems,
    // while a failed open is for what is no video file at all.
    ASSERT_TRUE(opened) << opened.message;
    EXPECT_FALSE(reader.Playable());
    std::string all;
    bool found = false;
    for (const rvf::Problem& p : reader.Problems()) {
        all += "block " + std::to_string(p.block) + ": " + p.text + "\n";
        // Text and block must match in the same problem. Other problems beside it are allowed, as
        // one change can break several rules.
        if (p.text.find(planted.says) != std::string::npos && (block == kAnyBlock || p.block == block))
            found = true;
        EXPECT_GE(p.block, -1);
        // The block count itself is allowed: it is the place just past the last whole block, where
        // a cut block begins.
        EXPECT_LE(p.block, Blocks(file));
    }
    EXPECT_TRUE(found) << "expected at block " << block << ": " << planted.says << "\ngot:\n" << all;
}

INSTANTIATE_TEST_SUITE_P(Planted, ReaderRules, testing::ValuesIn(kPlanted),
                         [](const auto& info) { return std::string(info.param.name); });

// Values the player never reads that disagree with the rest of the file:
// it plays, with a warning where the value is.
const Planted kWarned[] = {
    {"FrameStart", true,
     [](Bytes& f) {
         // Only the number kept in the block header is off by one; the MP3 bytes it describes are
         // untouched, which is why this earns a warning while clearing those bytes breaks the
         // file.
         const int64_t a = AudioBlock(f, 1);
         rvf::PutBe16(Block(f, a) + 8, static_cast<uint16_t>(rvf::GetBe16(Block(f, a) + 8) + 1));
         return a;
     },
     "frame_start"},
    {"FrameEnd", true,
     [](Bytes& f) {
         const int64_t a = AudioBlock(f, 1);
         rvf::PutBe16(Block(f, a) + 10, static_cast<uint16_t>(rvf::GetBe16(Block(f, a) + 10) - 1));
         return a;
     },
     "frame_end"},
    {"AudioPeak", true, [](Bytes& f) { SetField(f, 37, 320000); return AtHeader(f); }, "audio_peak_bitrate"},
    {"BytesAfterTheLastBlock", true,
     [](Bytes& f) { f.insert(f.end(), 100, 0); return Blocks(f); }, "does not end on a block boundary"},
};

class ReaderWarnings : public testing::TestWithParam<Planted> {};

TEST_P(ReaderWarnings, PlaysWithAWarningForThePlantedValue)
{
    const Planted& planted = GetParam();
    Bytes file = GoodFile(planted.sound);
    ASSERT_FALSE(file.empty());
    const int64_t block = planted.plant(file);
    rvf::Reader reader;
    const rvf::Status opened = reader.OpenMemory(file.data(), file.size());
    ASSERT_TRUE(opened) << opened.message;
    for (const rvf::Problem& p : reader.Problems())
        ADD_FAILURE() << "block " << p.block << ": " << p.text;
    // Exactly one, so a warning that the good file already gave would fail here too. The ASSERT
    // also guards the front() calls below, which need a warning to exist.
    ASSERT_EQ(reader.Warnings().size(), 1u);
    EXPECT_EQ(reader.Warnings().front().block, block);
    EXPECT_NE(reader.Warnings().front().text.find(planted.says), std::string::npos) << reader.Warnings().front().text;
}

INSTANTIATE_TEST_SUITE_P(Planted, ReaderWarnings, testing::ValuesIn(kWarned),
                         [](const auto& info) { return std::string(info.param.name); });

// The player's low-water mark, 5000 x bps_peak in 32 bits, wraps above
// 858993; it matters only to a file the buffer cannot hold whole.
TEST(ReaderRates, APeakThatWrapsTheLowWaterMarkBreaksALongFile)
{
    // 5000 x 858993 is 4294965000, just under 2^32 = 4294967296; 5000 x 858994 is 4294970000 and
    // wraps to 2704. The same peak is then tried in a short file, where it must pass.
    rvftest::ScratchDir folder;
    rvftest::ClipRecipe longer;  // 2100 frames of 896 bytes: more than the buffer holds
    longer.sound = false;
    longer.rate = 70;
    longer.pictures = 2100;
    longer.pictureRate = 70;
    const std::string path = folder.File("long.rvf");
    ASSERT_TRUE(rvftest::WriteClip(path, longer));
    const Bytes longFile = ReadAll(path);
    const Bytes shortFile = GoodFile(true);
    // Holds references, so both files must outlive the table; each round copies its file before
    // setting the peak.
    struct Case {
        const Bytes& file;
        uint32_t peak;
        bool broken;
    } cases[] = {
        {longFile, 858993, false},
        {longFile, 858994, true},
        {longFile, 3'000'000, true},
        {shortFile, 858994, false},
    };
    for (const Case& c : cases) {
        Bytes file = c.file;
        SetField(file, 5, c.peak);
        rvf::Reader reader;
        ASSERT_TRUE(reader.OpenMemory(file.data(), file.size()));
        // Only the low-water problem in the header is looked for. A peak of 3000000 breaks another
        // rule as well, so asking whether the file plays would not tell the cases apart.
        bool wraps = false;
        for (const rvf::Problem& p : reader.Problems())
            wraps |= p.block == 0 && p.text.find("low-water mark") != std::string::npos;
        EXPECT_EQ(wraps, c.broken) << c.peak << " in " << file.size() << " bytes";
    }
}

TEST(ReaderOpen, RefusesWhatIsNoVideoFile)
{
    rvftest::ScratchDir folder;
    const std::string tooShort = folder.File("short.rvf");
    // The stream is a temporary, closed at the end of the statement, so the bytes are on file
    // before the reader opens it.
    std::ofstream(tooShort) << "RVFh";
    const std::string text = folder.File("text.rvf");
    // 4000 bytes are more than a whole block, so this one gets past the length check and must be
    // refused for what it holds.
    std::ofstream(text) << std::string(4000, 'x');
    const std::string empty = folder.File("empty.rvf");
    // The braces matter: with parentheses this would declare a stream variable named `empty`
    // instead of creating the file.
    std::ofstream{empty};
    const std::string pipe = folder.File("pipe.rvf");
    // Opening a pipe for reading normally waits until someone writes to it, and nobody does here,
    // so a reader that did not turn it away would hang the test.
    ASSERT_EQ(rvftest::RunProgram({"mkfifo", pipe}), 0);
    struct Case {
        std::string path;
        const char* says;
    } cases[] = {
        // The system's own words for what it refused.
        {folder.File("missing.rvf"), "No such file or directory"},
        {folder.Path(), "Is a directory"},
        {empty, "too short"},
        {tooShort, "too short"},
        {text, "not a Rockbox video file"},
        {pipe, "Not a regular file"},
    };
    for (const Case& c : cases) {
        rvf::Reader reader;
        const rvf::Status status = reader.Open(c.path);
        EXPECT_FALSE(status) << c.path;
        EXPECT_NE(status.message.find(c.says), std::string::npos) << status.message;
        EXPECT_NE(status.message.find(c.path), std::string::npos) << status.message;
    }
}

// The file the writer would lay out from `frames` beside pictures at
// `rate`, were it to put in place whatever it laid out: the writer's own
// check of the disk's rate refuses such a file, so it is built here from
// the writer's parts.
Bytes LaidOutUnchecked(double rate, const std::vector<rvftest::Mp3Frame>& frames)
{
    // The order counts: the sound is resolved first, its length sets the number of pictures, and
    // the sound is then padded to where the pictures end. `input` holds plain pointers to the
    // sound and the video, so both must live until LayOut returns.
    rvftest::ScratchDir folder;
    int error = 0;
    rvf::AudioTrack audio;
    EXPECT_TRUE(audio.Open(folder.Path()));
    // The length of a frame of the default recipe, used to time every frame given; `frames` must
    // therefore have that same frame length. Each time is worked out from the index, so rounding
    // does not add up.
    const double frameSeconds = rvftest::Mp3FrameSeconds({});
    for (size_t i = 0; i < frames.size(); ++i)
        EXPECT_TRUE(audio.Add(frames[i].bytes.data(), frames[i].bytes.size(), std::llround(double(i) * frameSeconds * 1e9), &error));
    EXPECT_EQ(audio.Resolve(int64_t{0}, &error), rvf::AudioTrack::Outcome::Ok);

    const rvf::FrameRatePlan plan = rvf::PlanFrameRate(rate);
    rvf::LayoutInput input;
    // Rounded up so that the pictures cover all the sound: 10.001 s at 70 a second is 700.07, so
    // 701 pictures, and the padding below stretches the sound to 701 / 70 s, about 10.014 s.
    input.videoFrames = static_cast<int64_t>(std::ceil(double(audio.DurationNs()) * plan.fileRate / 1e9));
    input.fileRate = plan.fileRate;
    input.frameTime = plan.frameTime;
    input.audio = &audio;
    EXPECT_TRUE(audio.PadTo(static_cast<int64_t>(std::ceil(double(input.videoFrames) * 1e9 / plan.fileRate)), &error));
    EXPECT_TRUE(rvf::AudioCarriesVideo(audio.Bytes(), input.videoFrames));
    rvf::BufferedFile video;
    EXPECT_TRUE(video.CreateScratch(folder.Path()));
    // What the pictures show is of no account here; each only has to take up its block.
    const Bytes unlit(kBlock, 0);
    for (int64_t i = 0; i < input.videoFrames; ++i)
        EXPECT_TRUE(video.Write(unlit.data(), unlit.size()));
    EXPECT_TRUE(video.Flush());
    input.video = &video;

    rvf::BufferedFile out;
    rvf::Header header;
    std::string problem;
    EXPECT_TRUE(out.CreateScratch(folder.Path()));
    EXPECT_TRUE(rvf::LayOut(input, out, header, &error, &problem)) << problem;
    EXPECT_TRUE(out.Flush() && out.Rewind());
    Bytes file(size_t(out.BytesWritten()));
    size_t got = 0;
    EXPECT_TRUE(out.Read(file.data(), file.size(), &got));
    // A short read would leave zeros at the end of the vector, which would look like a fault of
    // the layout.
    EXPECT_EQ(got, file.size());
    return file;
}

// Sound copied as it is that rises from 128 to 320 kbit/s for a minute and
// a half beside pictures at the default rate: about 100 kB/s there, which
// the buffer bridges for a while only. The 128 kbit/s after it goes on long
// enough that the whole file's average stays under what the disk delivers.
TEST(ReaderRates, AStretchFasterThanTheDiskStallsThePlayer)
{
    const Bytes file = LaidOutUnchecked(69.001, rvftest::Mp3Stretches({{128, 60}, {320, 90}, {128, 480}}));
    ASSERT_FALSE(file.empty());
    rvf::Reader reader;
    ASSERT_TRUE(reader.OpenMemory(file.data(), file.size()));
    // Makes sure that the average is not what breaks. Pictures take 69.001 x 896, about 61800
    // bytes a second; the sound averages about 155 kbit/s over 630 s, or 19400 more. That makes
    // some 81300 against 81920, a narrow margin that longer or faster stretches would use up.
    ASSERT_LT(double(file.size()) / reader.Summary().videoSeconds, 80 * 1024);
    std::string all;
    for (const rvf::Problem& p : reader.Problems())
        all += "block " + std::to_string(p.block) + ": " + p.text + "\n";
    ASSERT_EQ(reader.Problems().size(), 1u) << all;
    const rvf::Problem& stall = reader.Problems()[0];
    EXPECT_NE(stall.text.find("disk delivers about 80"), std::string::npos) << stall.text;
    EXPECT_NE(stall.text.find("from about 60 s on"), std::string::npos) << stall.text;
    EXPECT_NE(stall.text.find("needs 100 kB/s"), std::string::npos) << stall.text;
    // 1.7 MB of buffer spent at 100 - 80 kB/s: about 83 s into the fast stretch.
    int64_t frame = 0;
    // Turns the block of the problem into a time by counting the pictures that lie before it.
    while (frame < reader.FrameCount() && reader.FrameBlock(frame) < stall.block)
        ++frame;
    const double seconds = double(frame) / 69.001;
    // The fast stretch begins at 60 s, so the buffer should run dry near 143 s. The upper bound is
    // also where that stretch ends.
    EXPECT_GT(seconds, 135) << stall.text;
    EXPECT_LT(seconds, 150) << stall.text;
}

// Playback starts once the whole of a file the buffer holds is in: however
// fast it plays, the disk has nothing left to keep up with.
TEST(ReaderRates, AFileTheBufferHoldsWholePlays)
{
    rvftest::ScratchDir folder;
    // Two blocks in 1/69.001 s come to about 124 kB/s, far above what the disk delivers, though
    // there is nothing left to load.
    rvftest::ClipRecipe onePicture;  // 1792 bytes in one frame time, 14 ms
    onePicture.rate = 69.001;
    onePicture.pictures = 1;
    onePicture.sound = false;
    rvftest::ClipRecipe fastSecond;  // pictures at the highest rate with sound at the highest bit rate
    // 70 pictures take 62720 bytes and 320 kbit/s of sound 40000, so about 103 kB in the second:
    // too fast for the disk, but a small part of the buffer.
    fastSecond.rate = 70;
    fastSecond.mp3.kbps = 320;
    fastSecond.mp3.sampleRate = 48000;
    struct Case {
        const char* name;
        rvftest::ClipRecipe clip;
        uint64_t bytes;  // 0: any
    } cases[] = {
        {"one picture alone", onePicture, 2 * kBlock},
        {"a second beyond the disk's rate", fastSecond, 0},
    };
    for (const Case& c : cases) {
        const std::string path = folder.File("short.rvf");
        ASSERT_TRUE(rvftest::WriteClip(path, c.clip)) << c.name;
        rvf::Reader reader;
        ASSERT_TRUE(reader.Open(path)) << c.name;
        if (c.bytes) {
            EXPECT_EQ(reader.Summary().fileBytes, c.bytes) << c.name;
        }
        for (const rvf::Problem& problem : reader.Problems())
            ADD_FAILURE() << c.name << ": block " << problem.block << ": " << problem.text;
    }
}

// Only the header of a file that is nothing but a header: no walk, no crash.
TEST(ReaderOpen, AHeaderAloneIsABrokenFile)
{
    // Both iterators come from the same kept vector because GoodFile returns a reference; with a
    // copy returned they would belong to two different vectors. The header still announces
    // pictures and sound that no longer follow.
    Bytes file(GoodFile(true).begin(), GoodFile(true).begin() + kBlock);
    rvf::Reader reader;
    ASSERT_TRUE(reader.OpenMemory(file.data(), file.size()));
    EXPECT_FALSE(reader.Playable());
    EXPECT_EQ(reader.FrameCount(), 0);
    std::vector<uint8_t> grey;
    EXPECT_FALSE(reader.ReadFrame(0, grey));
    Bytes stream;
    // Having no sound to read is no failure: the call succeeds and gives an empty stream, while
    // asking for a picture that is not there returns false.
    EXPECT_TRUE(reader.ReadMp3(stream));
    EXPECT_TRUE(stream.empty());
}

}  // namespace
