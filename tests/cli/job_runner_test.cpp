// movlark-convert's job runner in-process on real graphs: how a job whose
// graph stands still and one whose input is damaged end, with a stall
// limit short enough to wait for.
#include "rvf/reader.h"
#include "tests/support/ffmpeg_clips.h"
#include "tests/support/graph_hold.h"
#include "tests/support/scratch_dir.h"
#include "tools/movlark-convert/job_runner.h"

#include <gtest/gtest.h>
#include <zlib.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <optional>
#include <random>
#include <string>
#include <thread>
#include <vector>

namespace {

using movlark_test::ClipKind;

void PutBigEndian(std::string& out, uint32_t value)
{
    for (int shift = 24; shift >= 0; shift -= 8)
        out += static_cast<char>((value >> shift) & 0xff);
}

void PutChunk(std::string& png, const char* type, const std::string& data)
{
    PutBigEndian(png, static_cast<uint32_t>(data.size()));
    const std::string typed = type + data;
    png += typed;
    PutBigEndian(png, static_cast<uint32_t>(crc32(0, reinterpret_cast<const Bytef*>(typed.data()), typed.size())));
}

// A whole, valid black-and-white PNG of width x height, all black: a few
// hundred bytes per megapixel, as a decompression bomb is.
std::string BlackPng(uint32_t width, uint32_t height)
{
    std::string header;
    PutBigEndian(header, width);
    PutBigEndian(header, height);
    header += std::string{1, 0, 0, 0, 0};  // 1 bit of grey, no interlace
    std::string compressed;
    z_stream zs{};
    EXPECT_EQ(deflateInit(&zs, 9), Z_OK);
    const std::string row(1 + (width + 7) / 8, '\0');  // filter byte, then the pixels
    char out[1 << 16];
    for (uint32_t y = 0; y <= height; ++y) {
        const bool last = y == height;
        zs.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(row.data()));
        zs.avail_in = last ? 0 : static_cast<uInt>(row.size());
        do {
            zs.next_out = reinterpret_cast<Bytef*>(out);
            zs.avail_out = sizeof out;
            deflate(&zs, last ? Z_FINISH : Z_NO_FLUSH);
            compressed.append(out, sizeof out - zs.avail_out);
        } while (zs.avail_out == 0);
    }
    deflateEnd(&zs);
    std::string png = "\x89PNG\r\n\x1a\n";
    PutChunk(png, "IHDR", header);
    PutChunk(png, "IDAT", compressed);
    PutChunk(png, "IEND", "");
    return png;
}

// A picture too large is refused from its header, before any decoding,
// and the comment says why; an ordinary one converts.
TEST(JobRunner, APictureTooLargeIsRefusedBeforeItIsDecoded)
{
    movlark_test::ScratchDir dir;
    movlark_test::WriteFile(dir / "huge.png", BlackPng(30000, 30000));
    movlark_test::WriteFile(dir / "wide.png", BlackPng(8193, 8192));
    movlark_test::WriteFile(dir / "photo.png", BlackPng(1600, 1200));
    const std::string refused = "Graph failed to render: incompatible file. The picture is too large: ";
    struct Case {
        const char* input;
        std::string comment;
    } cases[] = {
        {"huge.png", refused + "30000 x 30000 pixels, more than the 8192 x 8192 that can be converted."},
        {"wide.png", refused + "8193 x 8192 pixels, more than the 8192 x 8192 that can be converted."},
        {"photo.png", "File converted successfully"},
    };
    for (const Case& c : cases) {
        cli::JobRequest request;
        request.settings = {dir / c.input, dir / "out.rvf", "", true};
        cli::JobProgress progress;
        const std::atomic<bool> cancel{false};
        const cli::JobOutcome outcome = cli::ConvertOne(request, progress, cancel);
        EXPECT_EQ(outcome.comment, c.comment) << c.input;
        std::filesystem::remove(dir / "out.rvf");
    }
}

// An AVI cut off within its header gives no stream: the job fails as an
// incompatible file, however the demultiplexer's failure and the decoder's
// start fell, and leaves nothing behind.
TEST(JobRunner, AnAviCutOffInItsHeaderFailsAsIncompatible)
{
    movlark_test::ScratchDir dir;
    ASSERT_TRUE(movlark_test::MakeClip(dir / "whole.avi",
                                       ClipKind{"whole.avi", true, true, {"-c:v", "mpeg4", "-c:a", "libmp3lame"}, 4.0}));
    const std::string avi = movlark_test::ReadFile(dir / "whole.avi");
    const struct {
        const char* what;
        size_t bytes;
    } cases[] = {{"1 %", avi.size() / 100}, {"the first list", 512}, {"the file's type only", 12}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        movlark_test::WriteFile(dir / "cut.avi", avi.substr(0, c.bytes));
        cli::JobRequest request;
        request.settings = {dir / "cut.avi", dir / "cut.rvf", "", true};
        cli::JobProgress progress;
        const std::atomic<bool> cancel{false};
        const cli::JobOutcome outcome = cli::ConvertOne(request, progress, cancel);
        EXPECT_TRUE(outcome.failed);
        EXPECT_EQ(outcome.comment, "Graph failed to render: incompatible file.");
        EXPECT_EQ(dir.Listing(), "cut.avi whole.avi");
    }
}

TEST(JobRunner, AStalledInputFailsAndADamagedOneTellsItsLoss)
{
    movlark_test::ScratchDir dir;
    // An animated GIF, as the framework's GIF demultiplexer alone would
    // repeat for ever with every picture at time zero: 20 pictures of
    // 100 ms each.
    ASSERT_TRUE(movlark_test::MakeClip(dir / "anim.gif", ClipKind{"anim.gif", true, false, {"-vf", "fps=10"}, 2.0}));
    ASSERT_TRUE(movlark_test::MakeClip(dir / "clip.avi", ClipKind{"clip.avi", true, false, {"-c:v", "mpeg4"}, 2.0}));
    // An MP4 with its index first, cut to a third: the index still tells
    // the whole length.
    ASSERT_TRUE(movlark_test::MakeClip(
        dir / "whole.mp4",
        ClipKind{"whole.mp4", true, true, {"-c:v", "libx264", "-preset", "veryfast", "-c:a", "aac", "-movflags", "+faststart"}, 4.0}));
    const std::string mp4 = movlark_test::ReadFile(dir / "whole.mp4");
    movlark_test::WriteFile(dir / "cut.mp4", mp4.substr(0, mp4.size() / 3));

    // A graph held part of the way through never moves on, so a short
    // limit is waited for at no risk; the others keep the real one, which
    // no real job's start or end nears.
    struct Case {
        const char* input;
        bool held;
        int64_t stallLimitMs;
        bool failed;
        std::string starts;
        std::string ends;
        double pictureSeconds;  // of the written file; 0: not looked at
    } cases[] = {
        {"clip.avi", true, 300, true, "Conversion failed: The input stopped advancing at 0:00:00.", "", 0},
        {"anim.gif", false, engine::StallWatchdog::kDefaultLimitMs, false, "File converted successfully", "successfully",
         2.0},
        {"cut.mp4", false, engine::StallWatchdog::kDefaultLimitMs, false, "File converted successfully (only 0:00:01.",
         " of 0:00:04.0 could be read)", 0},
        {"whole.mp4", false, engine::StallWatchdog::kDefaultLimitMs, false, "File converted successfully", "successfully",
         4.0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.input);
        std::optional<movlark_test::GraphHold> hold;
        if (c.held)
            hold.emplace(std::chrono::milliseconds(500));
        cli::JobRequest request;
        request.settings = {dir / c.input, dir / "out.rvf", "", true};
        request.stallLimitMs = c.stallLimitMs;
        cli::JobProgress progress;
        const std::atomic<bool> cancel{false};
        const cli::JobOutcome outcome = cli::ConvertOne(request, progress, cancel);
        EXPECT_EQ(outcome.failed, c.failed) << outcome.comment;
        EXPECT_EQ(outcome.comment.rfind(c.starts, 0), 0u) << outcome.comment;
        EXPECT_TRUE(outcome.comment.size() >= c.ends.size() &&
                    outcome.comment.compare(outcome.comment.size() - c.ends.size(), c.ends.size(), c.ends) == 0)
            << outcome.comment;
        EXPECT_EQ(std::filesystem::exists(dir / "out.rvf"), !c.failed);
        if (c.pictureSeconds > 0) {
            rvf::Reader reader;
            ASSERT_TRUE(reader.Open(dir / "out.rvf").ok);
            EXPECT_TRUE(reader.Playable());
            EXPECT_NEAR(reader.Summary().videoSeconds, c.pictureSeconds, 0.05);
        }
        std::filesystem::remove(dir / "out.rvf");
    }
}

// A 4 s AVI with MP3 sound, and the same cut, damaged or made with sound
// shorter than its pictures. The AVI's header, at its start, still says
// how long it was made when its index, at its end, is gone.
const ClipKind kAvi{"whole.avi", true, true, {"-c:v", "mpeg4", "-c:a", "libmp3lame", "-f", "avi"}, 4.0, "160x120"};
const ClipKind kShortSoundAvi{
    "short-sound.avi", true, true, {"-c:v", "mpeg4", "-c:a", "libmp3lame", "-af", "atrim=end=0.3", "-f", "avi"},
    3.0, "160x120"};
// Its sound a second late: cut to an eighth, it has no sound left.
const ClipKind kLateSoundAvi{"late-sound.avi", true, true, {"-c:v", "mpeg4", "-c:a", "libmp3lame", "-f", "avi"}, 4.0,
                             "160x120", 1.0};
// ... and in Matroska, which keeps each track's length in its tags.
const ClipKind kShortSoundMkv{
    "short-sound.mkv", true, true, {"-c:v", "mpeg4", "-c:a", "libmp3lame", "-af", "atrim=end=0.3"}, 3.0, "160x120"};

// One byte in ten, past the header, replaced by chance, the same chance on
// every run.
std::string Corrupted(std::string bytes, size_t from)
{
    std::minstd_rand chance(4);
    for (size_t i = from; i < bytes.size(); ++i)
        if (chance() % 10 == 0)
            bytes[i] = static_cast<char>(chance());
    return bytes;
}

bool EndsWith(const std::string& text, const std::string& end)
{
    return text.size() >= end.size() && text.compare(text.size() - end.size(), end.size(), end) == 0;
}

cli::JobOutcome Convert(const std::string& input, const std::string& output)
{
    cli::JobRequest request;
    request.settings = {input, output, "", true};
    cli::JobProgress progress;
    const std::atomic<bool> cancel{false};
    return cli::ConvertOne(request, progress, cancel);
}

// What was lost is told after the success, measured against what the input
// says it holds: each stream's own length where it tells one, so that
// sound the source made short is no loss.
TEST(JobRunner, ADamagedInputsLossIsToldAndAShortSoundTrackIsNone)
{
    movlark_test::ScratchDir dir;
    ASSERT_TRUE(movlark_test::MakeClip(dir / "whole.avi", kAvi));
    ASSERT_TRUE(movlark_test::MakeClip(dir / "short-sound.avi", kShortSoundAvi));
    ASSERT_TRUE(movlark_test::MakeClip(dir / "short-sound.mkv", kShortSoundMkv));
    ASSERT_TRUE(movlark_test::MakeClip(dir / "late-sound.avi", kLateSoundAvi));
    const std::string late = movlark_test::ReadFile(dir / "late-sound.avi");
    movlark_test::WriteFile(dir / "cut-late.avi", late.substr(0, late.size() / 8));
    const std::string avi = movlark_test::ReadFile(dir / "whole.avi");
    movlark_test::WriteFile(dir / "cut.avi", avi.substr(0, avi.size() / 4));
    movlark_test::WriteFile(dir / "corrupt.avi", Corrupted(avi, 16384));
    const std::string done = "File converted successfully";
    const std::string lateNote = done + " (only 0:00:00.3 of 0:00:04.0 could be read; no sound)";
    struct Case {
        const char* input;
        std::string starts;
        std::string ends;
    } cases[] = {
        {"whole.avi", done, done},
        {"cut.avi", done + " (only 0:00:0", " of 0:00:04.0 could be read)"},
        {"cut-late.avi", lateNote, lateNote},
        {"corrupt.avi", done + " (only 0:00:00.", " of 0:00:04.0 could be read)"},
        {"short-sound.avi", done, done},
        {"short-sound.mkv", done, done},
    };
    for (const Case& c : cases) {
        const cli::JobOutcome outcome = Convert(dir / c.input, dir / "out.rvf");
        EXPECT_FALSE(outcome.failed) << c.input << ": " << outcome.comment;
        EXPECT_EQ(outcome.comment.rfind(c.starts, 0), 0u) << c.input << ": " << outcome.comment;
        EXPECT_TRUE(EndsWith(outcome.comment, c.ends)) << c.input << ": " << outcome.comment;
        std::filesystem::remove(dir / "out.rvf");
    }
}

// A file cut short while it is read: the graph is held two seconds in,
// the file cut to a quarter, and the rest that the graph reads is gone.
TEST(JobRunner, AFileCutWhileItIsReadTellsHowFarItWasRead)
{
    movlark_test::ScratchDir dir;
    ASSERT_TRUE(movlark_test::MakeClip(dir / "growing.avi", kAvi));
    const std::string input = dir / "growing.avi";
    cli::JobOutcome outcome;
    {
        movlark_test::GraphHold hold(std::chrono::milliseconds(2000));
        std::thread job([&] { outcome = Convert(input, dir / "out.rvf"); });
        const bool held = hold.WaitUntilHolding();
        if (held)
            std::filesystem::resize_file(input, std::filesystem::file_size(input) / 4);
        hold.Release();
        job.join();
        ASSERT_TRUE(held);
    }
    EXPECT_FALSE(outcome.failed) << outcome.comment;
    EXPECT_EQ(outcome.comment.rfind("File converted successfully (only 0:00:0", 0), 0u) << outcome.comment;
    EXPECT_TRUE(EndsWith(outcome.comment, " of 0:00:04.0 could be read)")) << outcome.comment;
}

}  // namespace

// The framework's MP4 demultiplexer leaves out a track shorter than a
// fifth of the movie, taking it for a preview picture: such a file's sound
// (or pictures) cannot be had, but the comment says it is gone. An
// ordinary MP4 keeps both, and one whose index is cut fails as it did.
TEST(JobRunner, AnMp4TrackTheDemultiplexerLeavesOutIsToldAsLost)
{
    movlark_test::ScratchDir dir;
    const std::vector<std::string> h264 = {"-c:v", "libx264", "-preset", "veryfast"};
    auto with = [&h264](std::vector<std::string> more) {
        more.insert(more.begin(), h264.begin(), h264.end());
        return more;
    };
    const ClipKind kinds[] = {
        {"short-aac.mp4", true, true, with({"-c:a", "aac", "-af", "atrim=end=0.3"}), 3.0, "160x120"},
        {"short-mp3.mp4", true, true, with({"-c:a", "libmp3lame", "-af", "atrim=end=0.3"}), 3.0, "160x120"},
        {"short-pictures.mp4", true, true, with({"-c:a", "aac", "-vf", "trim=end=0.3"}), 3.0, "160x120"},
        {"whole.mp4", true, true, with({"-c:a", "aac", "-movflags", "+faststart"}), 3.0, "160x120"},
    };
    for (const ClipKind& kind : kinds)
        ASSERT_TRUE(movlark_test::MakeClip(dir / kind.name, kind)) << kind.name;
    // Cut inside its index, which comes first.
    const std::string whole = movlark_test::ReadFile(dir / "whole.mp4");
    const size_t index = whole.find("moov");
    ASSERT_NE(index, std::string::npos);
    movlark_test::WriteFile(dir / "cut-index.mp4", whole.substr(0, index + 200));

    const std::string done = "File converted successfully";
    struct Case {
        const char* input;
        bool failed;
        std::string comment;
        double pictureSeconds, soundSeconds;  // of the written file; -1: none
    } cases[] = {
        {"short-aac.mp4", false, done + " (no sound)", 3.0, -1},
        {"short-mp3.mp4", false, done + " (no sound)", 3.0, -1},
        {"short-pictures.mp4", false, done + " (no pictures)", -1, 3.0},
        {"whole.mp4", false, done, 3.0, 3.0},
        {"cut-index.mp4", true, "Graph failed to render: incompatible file.", -1, -1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.input);
        const cli::JobOutcome outcome = Convert(dir / c.input, dir / "out.rvf");
        EXPECT_EQ(outcome.failed, c.failed);
        EXPECT_EQ(outcome.comment, c.comment);
        EXPECT_EQ(std::filesystem::exists(dir / "out.rvf"), !c.failed);
        if (!c.failed) {
            rvf::Reader reader;
            ASSERT_TRUE(reader.Open(dir / "out.rvf").ok);
            EXPECT_NEAR(reader.Summary().videoSeconds, std::max(c.pictureSeconds, 0.0), 0.1);
            EXPECT_NEAR(reader.Summary().audioSeconds, std::max(c.soundSeconds, 0.0), 0.1);
        }
        std::filesystem::remove(dir / "out.rvf");
    }
}
