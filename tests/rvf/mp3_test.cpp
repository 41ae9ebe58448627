// MP3 frame headers, the silent frames that pad a short sound, and the sound
// of a written file as an independent decoder (mpg123) hears it.
#include "media.h"

#include "rvf/mp3.h"
#include "rvf/mp3_stream.h"
#include "rvf/reader.h"

#include <gtest/gtest.h>

namespace {

TEST(Mp3Header, ReadsLayerThreeFramesOnly)
{
    struct Case {
        uint8_t bytes[4];
        bool valid;
        int kbps = 0, sampleRate = 0, frameBytes = 0, samples = 0;
        bool mono = false;
    } cases[] = {
        {{0xFF, 0xFB, 0x90, 0x64}, true, 128, 44100, 417, 1152, false},
        {{0xFF, 0xFB, 0x92, 0x64}, true, 128, 44100, 418, 1152, false},  // padded
        {{0xFF, 0xFA, 0x94, 0xC4}, true, 128, 48000, 384, 1152, true},   // with CRC, mono
        {{0xFF, 0xFB, 0xE8, 0x00}, true, 320, 32000, 1440, 1152, false},
        {{0xFF, 0xF3, 0x80, 0xC4}, true, 64, 22050, 208, 576, true},     // MPEG-2
        {{0xFF, 0xE3, 0x18, 0xC4}, true, 8, 8000, 72, 576, true},        // MPEG-2.5
        {{0xFF, 0xFD, 0x90, 0x64}, false},  // layer II
        {{0xFF, 0xFB, 0x00, 0x64}, false},  // free format
        {{0xFF, 0xFB, 0xF0, 0x64}, false},  // bad bit rate
        {{0xFF, 0xFB, 0x9C, 0x64}, false},  // reserved sample rate
        {{0xFF, 0xEB, 0x90, 0x64}, false},  // reserved version
        {{0xFE, 0xFB, 0x90, 0x64}, false},  // no sync
    };
    for (const Case& c : cases) {
        const auto header = rvf::ParseMp3Header(c.bytes, 4);
        ASSERT_EQ(header.has_value(), c.valid) << std::hex << int(c.bytes[1]) << " " << int(c.bytes[2]);
        if (!header)
            continue;
        EXPECT_EQ(header->bitrateKbps, c.kbps);
        EXPECT_EQ(header->sampleRate, c.sampleRate);
        EXPECT_EQ(header->FrameBytes(), c.frameBytes);
        EXPECT_EQ(header->SamplesPerFrame(), c.samples);
        EXPECT_EQ(header->mono, c.mono);
    }
    const uint8_t cut[3] = {0xFF, 0xFB, 0x90};
    EXPECT_FALSE(rvf::ParseMp3Header(cut, 3));
}

// Silence of every kind of stream the decoder chip plays decodes as silence
// of the right length.
TEST(Mp3Silence, DecodesAsSilenceOfTheSameFormat)
{
    const uint8_t formats[][4] = {
        {0xFF, 0xFB, 0x90, 0x64},  // MPEG-1 44.1 kHz joint stereo
        {0xFF, 0xFA, 0x94, 0xC4},  // MPEG-1 48 kHz mono, with CRC
        {0xFF, 0xFB, 0xEA, 0x00},  // MPEG-1 32 kHz stereo, padded
        {0xFF, 0xF3, 0x80, 0x44},  // MPEG-2 22.05 kHz joint stereo
        {0xFF, 0xE3, 0x18, 0xC4},  // MPEG-2.5 8 kHz mono
    };
    rvftest::ScratchDir folder;
    for (const auto& bytes : formats) {
        const auto format = rvf::ParseMp3Header(bytes, 4);
        ASSERT_TRUE(format);
        const std::vector<uint8_t> frame = rvf::MakeSilentFrame(*format);
        const auto silent = rvf::ParseMp3Header(frame.data(), frame.size());
        ASSERT_TRUE(silent);
        EXPECT_TRUE(silent->SameStreamAs(*format));
        EXPECT_FALSE(silent->hasCrc);
        EXPECT_EQ(size_t(silent->FrameBytes()), frame.size());
        std::vector<uint8_t> stream;
        for (int i = 0; i < 20; ++i)
            stream.insert(stream.end(), frame.begin(), frame.end());
        int peak = -1;
        const long samples = rvftest::DecodeSamples(stream, folder.Path(), &peak);
        EXPECT_EQ(samples, 20L * format->SamplesPerFrame()) << std::hex << int(bytes[2]);
        EXPECT_EQ(peak, 0);
    }
}

// The sound of a written file, bit order restored, plays whole and loud in
// an independent decoder, padding included.
TEST(Mp3Stream, AWrittenFilesSoundDecodesToItsLength)
{
    rvftest::ScratchDir folder;
    for (int kbps : {128, 0}) {
        rvftest::ClipRecipe clip;
        clip.pictures = 75;  // three seconds of pictures for two of sound
        clip.mp3.seconds = 2;
        clip.mp3.kbps = kbps;
        clip.soundStartNs = 100'000'000;
        ASSERT_TRUE(rvftest::WriteClip(folder.File("x.rvf"), clip));
        rvf::Reader reader;
        ASSERT_TRUE(reader.Open(folder.File("x.rvf")));
        ASSERT_TRUE(reader.Playable());
        std::vector<uint8_t> stream;
        ASSERT_TRUE(reader.ReadMp3(stream));
        int peak = 0;
        const long samples = rvftest::DecodeSamples(stream, folder.Path(), &peak);
        EXPECT_EQ(samples, reader.Summary().mp3Frames * 1152);
        EXPECT_GE(samples / 44100.0, 3.0);
        EXPECT_GT(peak, 2000) << "the tone is heard";
    }
}

}  // namespace

namespace {

// What comes in as sound may carry tags, an info frame, stray bytes and
// frames of another format, cut anywhere: only the stream's frames go in.
TEST(Mp3Stream, OnlyTheStreamsWholeFramesGoIn)
{
    const auto source = rvftest::EncodeMp3({});
    ASSERT_GT(source.size(), 30u);
    const auto format = rvf::ParseMp3Header(source[0].bytes.data(), 4);
    std::vector<uint8_t> info = rvf::MakeSilentFrame(*format);
    std::copy_n("Info", 4, info.begin() + 4 + 32);
    const uint8_t otherFormat[4] = {0xFF, 0xF3, 0x80, 0xC4};
    const std::vector<uint8_t> stranger = rvf::MakeSilentFrame(*rvf::ParseMp3Header(otherFormat, 4));

    std::vector<uint8_t> input = {'I', 'D', '3', 4, 0, 0, 0, 0, 0, 16};
    input.resize(input.size() + 16, 0);
    input.insert(input.end(), info.begin(), info.end());
    for (size_t i = 0; i < source.size(); ++i) {
        input.insert(input.end(), source[i].bytes.begin(), source[i].bytes.end());
        if (i == 9) {
            // Stray bytes, among them what looks like a header of the stream.
            const uint8_t stray[] = {0xFF, 0xFB, 0x90, 0x64, 0x12, 0x34};
            input.insert(input.end(), 11, 0x00);
            input.insert(input.end(), std::begin(stray), std::end(stray));
            input.insert(input.end(), 37, 0x00);
        }
        if (i == 19)
            input.insert(input.end(), stranger.begin(), stranger.end());
    }

    rvftest::ScratchDir folder;
    rvf::Writer writer;
    rvf::WriterOptions options;
    options.frameRate = 25;
    ASSERT_TRUE(writer.Open(folder.File("x.rvf"), options));
    for (int i = 0; i < 25; ++i)
        ASSERT_TRUE(writer.AddFrame(rvftest::NumberedPicture(i).Image(), i * 40'000'000LL));
    for (size_t at = 0; at < input.size(); at += 100)
        ASSERT_TRUE(writer.AddMp3(input.data() + at, std::min<size_t>(100, input.size() - at), at == 0 ? 0 : 1));
    ASSERT_TRUE(writer.Finish());

    rvf::Reader reader;
    ASSERT_TRUE(reader.Open(folder.File("x.rvf")));
    ASSERT_TRUE(reader.Playable());
    std::vector<uint8_t> stream;
    ASSERT_TRUE(reader.ReadMp3(stream));
    const auto written = rvftest::SplitMp3(stream);
    ASSERT_GE(written.size(), source.size());
    for (size_t i = 0; i < source.size(); ++i)
        ASSERT_EQ(written[i].bytes, source[i].bytes) << "frame " << i;
    const std::vector<uint8_t> silent = rvf::MakeSilentFrame(*format);
    for (size_t i = source.size(); i < written.size(); ++i)
        EXPECT_EQ(written[i].bytes, silent) << "padding " << i;
}

}  // namespace

namespace {

struct Walked {
    std::vector<std::pair<uint64_t, size_t>> frames;  // offset and size of each
    rvf::Mp3StreamWalker::Step last = rvf::Mp3StreamWalker::Step::NeedMore;
    uint64_t frameEnd = 0;
};

Walked Walk(const std::vector<uint8_t>& input, size_t cut, rvf::Mp3StreamWalker::AfterJunk afterJunk)
{
    rvf::Mp3StreamWalker walker(afterJunk);
    Walked walked;
    rvf::Mp3StreamWalker::Frame frame;
    auto take = [&] {
        while ((walked.last = walker.Next(&frame)) == rvf::Mp3StreamWalker::Step::Frame)
            walked.frames.push_back({frame.offset, frame.size});
    };
    for (size_t at = 0; at < input.size(); at += cut) {
        walker.Feed(input.data() + at, std::min(cut, input.size() - at));
        take();
    }
    walker.End();
    take();
    walked.frameEnd = walker.FrameEnd();
    return walked;
}

// The walk is the same however the bytes are cut. Stopping, it ends at the
// first byte that is no frame; resynchronising, it finds every frame of the
// stream after the junk, and a lookalike header in the junk is not taken.
TEST(Mp3StreamWalker, StopsOrResynchronisesAtJunkInAnyCut)
{
    const auto source = rvftest::EncodeMp3({});
    ASSERT_GT(source.size(), 12u);
    std::vector<uint8_t> input;
    std::vector<std::pair<uint64_t, size_t>> before, after;
    for (size_t i = 0; i < 12; ++i) {
        if (i == 6) {
            const uint8_t stray[] = {0x00, 0x00, 0xFF, 0xFB, 0x90, 0x64, 0x12, 0x34, 0x00};
            input.insert(input.end(), std::begin(stray), std::end(stray));
        }
        (i < 6 ? before : after).push_back({input.size(), source[i].bytes.size()});
        input.insert(input.end(), source[i].bytes.begin(), source[i].bytes.end());
    }
    std::vector<std::pair<uint64_t, size_t>> all = before;
    all.insert(all.end(), after.begin(), after.end());
    const uint64_t junkAt = before.back().first + before.back().second;

    using AfterJunk = rvf::Mp3StreamWalker::AfterJunk;
    using Step = rvf::Mp3StreamWalker::Step;
    for (size_t cut : {size_t{1}, size_t{3}, size_t{100}, input.size()}) {
        SCOPED_TRACE("cut " + std::to_string(cut));
        const Walked stopped = Walk(input, cut, AfterJunk::Stop);
        EXPECT_EQ(stopped.frames, before);
        EXPECT_EQ(stopped.last, Step::Broken);
        EXPECT_EQ(stopped.frameEnd, junkAt);
        const Walked resynchronised = Walk(input, cut, AfterJunk::Resynchronise);
        EXPECT_EQ(resynchronised.frames, all);
        EXPECT_EQ(resynchronised.last, Step::Done);
        EXPECT_EQ(resynchronised.frameEnd, input.size());
    }
    // A stream cut short in its last frame: stopping, that is a break.
    const std::vector<uint8_t> cutShort(input.begin(), input.begin() + static_cast<long>(junkAt - 5));
    const Walked stopped = Walk(cutShort, 64, AfterJunk::Stop);
    EXPECT_EQ(stopped.frames.size(), before.size() - 1);
    EXPECT_EQ(stopped.last, Step::Broken);
}

}  // namespace
