// What an input says it holds, read where the framework's demultiplexers
// do not tell it: an AVI's header, a Matroska track's duration tag.
#include "engine/avi_header.h"
#include "engine/mp4_header.h"
#include "platform/filters/stream_length.h"
#include "tests/support/ffmpeg_clips.h"
#include "tests/support/scratch_dir.h"

#include <gtest/gtest.h>

#include <sstream>
#include <string>

namespace {

// Nanoseconds in a millisecond: the tables are in milliseconds, the lengths read are in
// nanoseconds.
constexpr int64_t kMs = 1'000'000;

// Writes the highest byte first: for 4 bytes the shifts are 24, 16, 8 and 0, so 188 becomes 00 00
// 00 bc. Bits above the given width are dropped.
std::string BigEndian(uint64_t value, int bytes)
{
    std::string out;
    for (int shift = 8 * (bytes - 1); shift >= 0; shift -= 8)
        out += static_cast<char>((value >> shift) & 0xff);
    return out;
}

// The size field counts its own 4 bytes and the 4 of the type, so a body of 8 bytes gives 16. The
// type must have exactly four letters, or the size would be wrong.
std::string Box(const char* type, const std::string& body) { return BigEndian(8 + body.size(), 4) + type + body; }
// With its size in 64 bits, after a size field of 1.
std::string LargeBox(const char* type, const std::string& body)
{
    // The header is 16 bytes here: the 1, the type and the 8-byte size. A body of "xx" therefore
    // gives 18.
    return BigEndian(1, 4) + type + BigEndian(16 + body.size(), 8) + body;
}
// A movie's or a track's header: version, flags, creation and change times,
// time scale, duration.
std::string TimeHeader(const char* type, uint32_t timescale, uint64_t duration, int version = 0)
{
    // Version 1 widens the two times and the duration to 8 bytes, but the time scale stays at 4.
    // The version is the top byte of the first field, hence the shift by 24; the three flag bytes
    // below it stay 0.
    const int wide = version == 1 ? 8 : 4;
    return Box(type, BigEndian(static_cast<uint32_t>(version) << 24, 4) + std::string(2 * wide, '\0') +
                         BigEndian(timescale, 4) + BigEndian(duration, wide));
}
std::string Track(const char* handler, uint32_t timescale, uint64_t duration)
{
    // The handler's four letters stand 8 bytes into the hdlr body and tell a picture track
    // ("vide") from a sound track ("soun").
    return Box("trak", Box("mdia", TimeHeader("mdhd", timescale, duration) +
                                       Box("hdlr", std::string(8, '\0') + handler + std::string(12, '\0'))));
}

TEST(AviHeader, TellsEachStreamsLengthWhateverFollowsIt)
{
    movlark_test::ScratchDir dir;
    // The sound is trimmed to 0.3 s while the pictures run for 3 s, so the two streams' lengths
    // cannot be mistaken for each other.
    ASSERT_TRUE(movlark_test::MakeClip(
        dir / "clip.avi",
        {"clip.avi", true, true, {"-c:v", "mpeg4", "-c:a", "libmp3lame", "-af", "atrim=end=0.3", "-f", "avi"}, 3.0}));
    ASSERT_TRUE(movlark_test::MakeClip(dir / "clip.mkv", {"clip.mkv", true, false, {"-c:v", "mpeg4"}, 1.0}));
    const std::string avi = movlark_test::ReadFile(dir / "clip.avi");
    // A tenth of the file still has the complete header, so the lengths stay those of the whole
    // clip. The 200 bytes of the next file end inside the header, and no length is told.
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
        // A file of another kind or a missing one is not an error for the caller: its lengths are
        // simply 0.
        const engine::AviLengths lengths = engine::ReadAviLengths(dir / c.file);
        EXPECT_NEAR(lengths.wholeNs, c.wholeMs * kMs, 50 * kMs) << c.file;
        EXPECT_NEAR(lengths.picturesNs, c.picturesMs * kMs, 50 * kMs) << c.file;
        EXPECT_NEAR(lengths.soundNs, c.soundMs * kMs, 50 * kMs) << c.file;
    }
}

// The movie box is outside data: a size past its container's end, or one
// too small for its own header, ends the reading there.
TEST(Mp4Header, TellsEachTracksLengthAndStopsAtAnyBoxThatDoesNotFit)
{
    // The explicit length keeps the four zero bytes; built from the literal alone, the string
    // would end at the first of them.
    const std::string ftyp = Box("ftyp", std::string("isom\0\0\0\0", 8));
    // Lengths are duration over time scale: 3000 / 1000 and 38400 / 12800 are both 3 s, and 13230
    // / 44100 is 0.3 s.
    const std::string mvhd = TimeHeader("mvhd", 1000, 3000);
    const std::string pictures = Track("vide", 12800, 38400);
    const std::string sound = Track("soun", 44100, 13230);
    const std::string moov = Box("moov", mvhd + pictures + sound);
    const std::string mdat = Box("mdat", std::string(64, 'x'));
    std::string pastTheEnd = moov;
    // Raises the lowest byte of the box's size. The box is 8 + 28 + 76 + 76 = 188 bytes long, so
    // the byte goes to 189 without a carry, and the box claims one byte more than there is.
    pastTheEnd[3] = static_cast<char>(pastTheEnd[3] + 1);
    // The whole is the longest of the movie header and the tracks, so a header of 1 s with
    // pictures of 3 s gives 3 s; without a movie header nothing is told. Damage inside one track
    // costs only that track's length, but a bad box before the index hides everything after it. A
    // duration of all one bits means unknown, and the huge one is a number whose nanoseconds do
    // not fit in 64 bits.
    struct Case {
        const char* what;
        std::string bytes;
        int64_t wholeMs, picturesMs, soundMs;
    } cases[] = {
        {"index first", ftyp + moov + mdat, 3000, 3000, 300},
        {"index last", ftyp + mdat + moov, 3000, 3000, 300},
        {"64-bit sizes", ftyp + LargeBox("mdat", "xx") + LargeBox("moov", mvhd + pictures + sound), 3000, 3000, 300},
        {"64-bit header times",
         ftyp + Box("moov", TimeHeader("mvhd", 1000, 3000, 1) + pictures), 3000, 3000, 0},
        {"last box to the end (size 0)", ftyp + BigEndian(0, 4) + "moov" + mvhd + sound, 3000, 0, 300},
        {"two sound tracks tell no sound length", ftyp + Box("moov", mvhd + pictures + sound + sound), 3000, 3000, 0},
        {"a track longer than the movie header says", ftyp + Box("moov", TimeHeader("mvhd", 1000, 1000) + pictures),
         3000, 3000, 0},
        {"unknown durations", ftyp + Box("moov", TimeHeader("mvhd", 1000, 0xffffffff) +
                                                   Track("soun", 44100, 0xffffffff)), 0, 0, 0},
        {"no time scale", ftyp + Box("moov", TimeHeader("mvhd", 0, 3000) + Track("soun", 0, 13230)), 0, 0, 0},
        {"no movie header", ftyp + Box("moov", pictures + sound), 0, 0, 0},
        {"index cut short", ftyp + moov.substr(0, moov.size() - 10), 0, 0, 0},
        {"index past the end", ftyp + pastTheEnd, 0, 0, 0},
        {"a track's header cut in it", ftyp + Box("moov", mvhd + Box("trak", Box("mdia", BigEndian(200, 4) + "mdhd"))),
         3000, 0, 0},
        {"a box smaller than its header", ftyp + BigEndian(4, 4) + "free" + moov, 0, 0, 0},
        {"64-bit size smaller than its header", ftyp + BigEndian(1, 4) + "moov" + BigEndian(8, 8) + mvhd, 0, 0, 0},
        {"64-bit size field cut", ftyp + BigEndian(1, 4) + "moov" + std::string(2, '\0'), 0, 0, 0},
        {"short media header",
         ftyp + Box("moov", mvhd + Box("trak", Box("mdia", Box("mdhd", std::string(3, '\0'))))), 3000, 0, 0},
        {"a huge duration", ftyp + Box("moov", TimeHeader("mvhd", 1, ~uint64_t{0} - 1, 1)), 0, 0, 0},
        {"no MP4", std::string("RIFF\x10\0\0\0AVI LIST", 16), 0, 0, 0},
        {"empty", "", 0, 0, 0},
    };
    for (const Case& c : cases) {
        std::istringstream file(c.bytes);
        const engine::Mp4Lengths lengths = engine::ReadMp4Lengths(file);
        // Compared exactly, unlike the AVI lengths: these durations divide into whole nanoseconds.
        EXPECT_EQ(lengths.wholeNs, c.wholeMs * kMs) << c.what;
        EXPECT_EQ(lengths.picturesNs, c.picturesMs * kMs) << c.what;
        EXPECT_EQ(lengths.soundNs, c.soundMs * kMs) << c.what;
    }
    EXPECT_EQ(engine::ReadMp4Lengths("/nonexistent/clip.mp4").wholeNs, 0);
}

TEST(StreamLength, ReadsAMatroskaTracksDurationTag)
{
    // A length that cannot be read is -1 here, not 0 as in the header readers. The fraction may be
    // missing and hours may have one digit, but 61 minutes, a missing field, text after the time,
    // another tag's name and a length of zero are all refused. "1:02:03.5" is 62 * 60 + 3 = 3723 s
    // and 500 ms.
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
