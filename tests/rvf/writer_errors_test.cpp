// The writer's failures: refused settings, files it cannot create or write,
// and giving up. A failure is a message, never a half-written file, and the
// target keeps whatever stood there before.
#include "media.h"

#include "rvf/reader.h"
#include "rvf/writer.h"
#include "tests/support/small_disk.h"

#include <gtest/gtest.h>

#include <cmath>
#include <csignal>
#include <limits>
#include <sys/resource.h>
#include <thread>

namespace {

using rvftest::ScratchDir;

using movlark_test::ReadFile;
using movlark_test::WriteFile;

// The default options announce sound as well; clearing hasAudio lets a test finish without feeding
// sound or ending it.
rvf::WriterOptions PictureOnly(double rate = 25)
{
    rvf::WriterOptions options;
    options.frameRate = rate;
    options.hasAudio = false;
    return options;
}

TEST(WriterSettings, TakesOnlyRatesThePlayerCanShowInTime)
{
    // The edges of the range: both signed zeros, a value just above the top rate, and NaN, for
    // which rate <= 0 and rate > 70 are both false, so a check made of those two comparisons alone
    // would let it through.
    const double refused[] = {0.0, -1.0, -0.0, std::nan(""), std::numeric_limits<double>::infinity(), 70.0001, 1e9};
    ScratchDir folder;
    for (double rate : refused) {
        // The static check and Open have to agree, so that a caller who asks first gets the same
        // answer when opening.
        EXPECT_FALSE(rvf::Writer::AcceptsFrameRate(rate)) << rate;
        rvf::Writer writer;
        const rvf::Status status = writer.Open(folder.File("x.rvf"), PictureOnly(rate));
        EXPECT_FALSE(status) << rate;
        EXPECT_NE(status.message.find("frame rate"), std::string::npos) << status.message;
    }
    // A rate is refused before anything is created: not even a temporary file may be left by the
    // seven attempts.
    EXPECT_TRUE(folder.Entries().empty());
    // Very slow rates are accepted because a picture can be repeated over many frames; 70.0 itself
    // is inside the range.
    for (double rate : {1e-6, 0.5, 21.0, 25.0, 69.001, 70.0})
        EXPECT_TRUE(rvf::Writer::AcceptsFrameRate(rate)) << rate;
    EXPECT_EQ(rvf::Writer::MaxFrameRate(), 70.0);
}

TEST(WriterSettings, RefusesTargetsItCannotCreate)
{
    ScratchDir folder;
    // The last case ends in a slash, so no name follows the folder part, and it gets the same
    // message as an empty path.
    struct Case {
        std::string target;
        std::string says;
    } cases[] = {
        {folder.File("missing/x.rvf"), "does not exist"},
        {folder.Path(), "is a folder"},
        {"", "No output file name"},
        {folder.File("x.rvf/"), "No output file name"},
    };
    for (const Case& c : cases) {
        rvf::Writer writer;
        const rvf::Status status = writer.Open(c.target, PictureOnly());
        EXPECT_FALSE(status) << c.target;
        EXPECT_NE(status.message.find(c.says), std::string::npos) << status.message;
    }
    // A clip with neither pictures nor sound is refused by Open itself. The folder check
    // afterwards covers the cases above too: no attempt left a file, and the missing folder was
    // not made.
    rvf::Writer writer;
    rvf::WriterOptions none;
    none.hasVideo = none.hasAudio = false;
    EXPECT_FALSE(writer.Open(folder.File("x.rvf"), none));
    EXPECT_TRUE(folder.Entries().empty());
}

TEST(WriterSettings, CallsOutOfTurnFail)
{
    ScratchDir folder;
    rvftest::NumberedPicture picture(1);
    rvf::Writer writer;
    // Before Open these calls report a failure through their status, and they leave the writer
    // usable: the Open that follows succeeds.
    EXPECT_FALSE(writer.AddFrame(picture.Image(), 0));
    EXPECT_FALSE(writer.Finish());
    ASSERT_TRUE(writer.Open(folder.File("x.rvf"), PictureOnly()));
    // A second Open is refused without disturbing the clip under way; x.rvf goes on to be finished
    // below.
    EXPECT_FALSE(writer.Open(folder.File("y.rvf"), PictureOnly()));
    const uint8_t byte = 0;
    // The refused sound is not held against the clip either, since the next AddFrame and the final
    // Finish still succeed.
    EXPECT_FALSE(writer.AddMp3(&byte, 1, 0)) << "no sound was announced";
    ASSERT_TRUE(writer.AddFrame(picture.Image(), 0));
    ASSERT_TRUE(writer.EndVideo());
    EXPECT_FALSE(writer.AddFrame(picture.Image(), 40'000'000)) << "after the end of the pictures";
    EXPECT_TRUE(writer.Finish());
}

// A source that gave nothing at all is named in the message, not the file
// that could not be made of it.
TEST(WriterSettings, ASourceThatGaveNothingIsNamed)
{
    ScratchDir folder;
    for (const std::string& source : {std::string("/films/in.avi"), std::string()}) {
        rvf::Writer writer;
        rvf::WriterOptions options;
        options.sourceName = source;
        // The default options announce both pictures and sound, so both are ended here. Ending an
        // empty stream is no error; only Finish, which knows that both stayed empty, reports one.
        ASSERT_TRUE(writer.Open(folder.File("x.rvf"), options));
        ASSERT_TRUE(writer.EndVideo());
        ASSERT_TRUE(writer.EndAudio());
        const rvf::Status finished = writer.Finish();
        // With no source name the message falls back to general wording instead of showing empty
        // quotes.
        EXPECT_EQ(finished.message, source.empty() ? "The source gave neither a picture nor any sound."
                                                   : "\"/films/in.avi\" gave neither a picture nor any sound.");
    }
    EXPECT_TRUE(folder.Entries().empty());
}

// Giving up, by Abandon, by destroying the writer or by a failing Finish,
// leaves the target as it was and nothing else in the folder.
TEST(WriterAbandon, LeavesTheTargetUntouched)
{
    enum class HowItEnds { Abandon, Destroyed, FinishFails };
    for (HowItEnds end : {HowItEnds::Abandon, HowItEnds::Destroyed, HowItEnds::FinishFails}) {
        ScratchDir folder;
        const std::string target = folder.File("old.rvf");
        WriteFile(target, "what was there");
        {
            // The inner block ends the writer's life before the checks on the folder, so in the
            // Destroyed case the destructor has done its work by then. It also shows that
            // destroying a writer after Abandon or a failed Finish does no further harm to the
            // target.
            rvf::Writer writer;
            rvf::WriterOptions options;
            ASSERT_TRUE(writer.Open(target, options));
            if (end != HowItEnds::FinishFails) {
                for (int i = 0; i < 10; ++i)
                    ASSERT_TRUE(writer.AddFrame(rvftest::NumberedPicture(i).Image(), i * 40'000'000LL));
            } else {
                // Sound that is no MP3 at all.
                const std::vector<uint8_t> noise(5000, 0x55);
                // The bytes are accepted here and judged later: an MP3 frame header starts with
                // 0xFF, which 5000 bytes of 0x55 do not contain, so Finish is where the failure
                // appears.
                ASSERT_TRUE(writer.AddMp3(noise.data(), noise.size(), 0));
            }
            if (end == HowItEnds::Abandon)
                writer.Abandon();
            if (end == HowItEnds::FinishFails) {
                const rvf::Status status = writer.Finish();
                EXPECT_FALSE(status);
                EXPECT_NE(status.message.find("not MPEG layer III"), std::string::npos) << status.message;
            }
        }
        EXPECT_EQ(ReadFile(target), "what was there") << int(end);
        EXPECT_EQ(folder.Entries(), std::vector<std::string>{"old.rvf"}) << int(end);
    }
}

TEST(WriterAbandon, ALongNameStillGetsItsTemporaryFile)
{
    ScratchDir folder;
    // 250 letters and ".rvf" make 254 bytes, one short of the 255 that common Linux file systems
    // allow for a name. A temporary name made by adding a longer suffix to the target's would not
    // fit.
    const std::string target = folder.File(std::string(250, 'n') + ".rvf");
    ASSERT_TRUE(rvftest::WriteClip(target, {}));
    EXPECT_EQ(folder.Entries(), std::vector<std::string>{std::string(250, 'n') + ".rvf"});
}

TEST(WriterAbandon, ReplacesTheTargetOnlyWhenFinished)
{
    ScratchDir folder;
    const std::string target = folder.File("old.rvf");
    WriteFile(target, "what was there");
    rvf::Writer writer;
    ASSERT_TRUE(writer.Open(target, PictureOnly()));
    ASSERT_TRUE(writer.AddFrame(rvftest::NumberedPicture(3).Image(), 0));
    EXPECT_EQ(ReadFile(target), "what was there");
    // The two entries are the old target and the file being written. After Finish one is left,
    // under the target's name.
    EXPECT_EQ(folder.Entries().size(), 2u) << "the file is built beside the target";
    ASSERT_TRUE(writer.Finish());
    EXPECT_EQ(folder.Entries(), std::vector<std::string>{"old.rvf"});
    rvf::Reader reader;
    ASSERT_TRUE(reader.Open(target));
    EXPECT_TRUE(reader.Playable());
}

// Without leave to replace, Finish takes the target name only while it is
// free: a file put there by someone else during the writing stays.
TEST(WriterAbandon, WithoutReplaceAFileThatAppearedMeanwhileStays)
{
    for (const bool appears : {false, true}) {
        SCOPED_TRACE(appears ? "a file appears" : "the name stays free");
        ScratchDir folder;
        const std::string target = folder.File("new.rvf");
        rvf::WriterOptions options = PictureOnly();
        options.replaceTarget = false;
        rvf::Writer writer;
        // The name is still free at this point, so Open succeeds in both rounds; the other file
        // arrives only after it, and Finish has to notice.
        ASSERT_TRUE(writer.Open(target, options));
        ASSERT_TRUE(writer.AddFrame(rvftest::NumberedPicture(3).Image(), 0));
        if (appears)
            WriteFile(target, "another writer's file");
        const rvf::Status status = writer.Finish();
        // One entry is right in both rounds: the new clip, or the other writer's file with this
        // writer's temporary file removed.
        EXPECT_EQ(folder.Entries(), std::vector<std::string>{"new.rvf"});
        if (appears) {
            EXPECT_FALSE(status);
            EXPECT_NE(status.message.find("another file of that name is there"), std::string::npos) << status.message;
            EXPECT_EQ(ReadFile(target), "another writer's file");
        } else {
            EXPECT_TRUE(status) << status.message;
            rvf::Reader reader;
            ASSERT_TRUE(reader.Open(target));
            EXPECT_TRUE(reader.Playable());
        }
    }
}

TEST(WriterErrors, AnUnreadablePictureFailsThatCallOnly)
{
    ScratchDir folder;
    rvf::Writer writer;
    ASSERT_TRUE(writer.Open(folder.File("x.rvf"), PictureOnly()));
    rvftest::NumberedPicture good(5);
    // Copies of one good picture, each spoiled in a single field, so that each check is met alone.
    // The last has a stride one byte shorter than its row, so rows would overlap.
    rvf::GreyImage bad[4] = {good.Image(), good.Image(), good.Image(), good.Image()};
    bad[0].pixels = nullptr;
    bad[1].width = 0;
    bad[2].height = -3;
    bad[3].stride = bad[3].width - 1;
    for (const rvf::GreyImage& image : bad) {
        const rvf::Status status = writer.AddFrame(image, 0);
        EXPECT_FALSE(status);
        EXPECT_NE(status.message.find("could not be read"), std::string::npos) << status.message;
    }
    // The same time stamp as the refused pictures works, so they left no trace in the writer's
    // timing.
    EXPECT_TRUE(writer.AddFrame(good.Image(), 0));
    EXPECT_TRUE(writer.Finish());
}

// Limits the size of every file this process writes, as a full disk does.
class FileSizeLimit {
public:
    // Writing past RLIMIT_FSIZE raises SIGXFSZ, which ends the process by default. With the signal
    // ignored, the write fails with EFBIG instead, and the writer can report it. Only the soft
    // limit is lowered, so the destructor may raise it again without privileges.
    explicit FileSizeLimit(rlim_t bytes)
    {
        m_oldHandler = std::signal(SIGXFSZ, SIG_IGN);
        getrlimit(RLIMIT_FSIZE, &m_old);
        rlimit limit = m_old;
        limit.rlim_cur = bytes;
        setrlimit(RLIMIT_FSIZE, &limit);
    }
    // The limit goes first and the handler second; the other way round, a write between the two
    // could still end the process.
    ~FileSizeLimit()
    {
        setrlimit(RLIMIT_FSIZE, &m_old);
        std::signal(SIGXFSZ, m_oldHandler);
    }

private:
    rlimit m_old{};
    void (*m_oldHandler)(int) = nullptr;
};

// Writes pictures and sound until something fails; returns that failure.
rvf::Status WriteUntilFailure(const std::string& target, int pictures)
{
    // The writer is local, so it is destroyed before the caller looks at the folder, and what its
    // destructor removes is gone by then.
    rvf::Writer writer;
    rvf::WriterOptions options;
    rvf::Status status = writer.Open(target, options);
    // Seven stripes can show 0 to 127, hence the remainder for longer runs. Pictures are 40 ms
    // apart, so 150 of them last 6 s. Each later step runs only while status holds success, which
    // keeps the first failure as the result.
    for (int i = 0; status && i < pictures; ++i)
        status = writer.AddFrame(rvftest::NumberedPicture(i % 128).Image(), i * 40'000'000LL);
    if (status)
        status = writer.EndVideo();
    const auto frames = rvftest::EncodeMp3({});
    // A frame of 1152 samples at 44.1 kHz lasts 26.122449 ms, so frame 10 starts at 261,224,490
    // ns. The time is computed from the index, not summed, so rounding does not build up.
    for (size_t i = 0; status && i < frames.size(); ++i)
        status = writer.AddMp3(frames[i].bytes.data(), frames[i].bytes.size(), std::llround(i * 26.122449e6));
    if (status)
        status = writer.EndAudio();
    if (status)
        status = writer.Finish();
    return status;
}

TEST(WriterErrors, AFileTooLargeForTheDiskFailsCleanly)
{
    ScratchDir folder;
    rvftest::EncodeMp3({});  // before the limit: the encoder writes files too
    const std::string target = folder.File("old.rvf");
    WriteFile(target, "what was there");
    // Small enough that the frames fail, then that only the final file does.
    for (rlim_t limit : {rlim_t{40'000}, rlim_t{160'000}}) {
        // Declared outside the block so that it outlives the limit, which is lifted before the
        // checks run.
        rvf::Status status;
        {
            FileSizeLimit small(limit);
            status = WriteUntilFailure(target, 150);
        }
        EXPECT_FALSE(status) << limit;
        EXPECT_NE(status.message.find("larger than the disk"), std::string::npos) << status.message;
        // The message has to name the file the user asked for, not only the temporary one being
        // written.
        EXPECT_NE(status.message.find(target), std::string::npos) << status.message;
        EXPECT_EQ(ReadFile(target), "what was there");
        EXPECT_EQ(folder.Entries(), std::vector<std::string>{"old.rvf"});
    }
}

// A real full disk, where the system lets this process mount a small one.
TEST(WriterErrors, AFullDiskFailsCleanly)
{
    ScratchDir folder;
    rvftest::EncodeMp3({});
    const std::string disk = folder.File("disk");
    const movlark_test::SmallDisk small(disk, "96k");
    if (!small.Mounted())
        GTEST_SKIP() << "cannot mount a small disk here";
    const rvf::Status status = WriteUntilFailure(disk + "/x.rvf", 150);
    EXPECT_FALSE(status);
    EXPECT_NE(status.message.find("the disk is full"), std::string::npos) << status.message;
    // With -A the listing includes names that start with a dot, so a hidden temporary file left on
    // the disk would show as well.
    const std::string listing = [&] {
        std::string out;
        rvftest::RunProgram({"ls", "-A", disk}, &out);
        return out;
    }();
    EXPECT_EQ(listing, "");
}

TEST(WriterErrors, AFolderThatVanishesFailsAtFinish)
{
    ScratchDir folder;
    const std::string sub = folder.File("sub");
    ASSERT_EQ(rvftest::RunProgram({"mkdir", sub}), 0);
    rvf::Writer writer;
    ASSERT_TRUE(writer.Open(sub + "/x.rvf", PictureOnly()));
    ASSERT_TRUE(writer.AddFrame(rvftest::NumberedPicture(1).Image(), 0));
    // The folder goes, with the unfinished file in it, after the last picture was accepted, so
    // Finish is the first call that can meet the loss.
    ASSERT_EQ(rvftest::RunProgram({"rm", "-rf", sub}), 0);
    const rvf::Status status = writer.Finish();
    EXPECT_FALSE(status);
    EXPECT_NE(status.message.find("does not exist"), std::string::npos) << status.message;
    // Finish does not create the vanished folder again.
    EXPECT_TRUE(folder.Entries().empty());
}

// Sound copied as it is was judged on its first second: a later stretch
// faster than the disk can feed beside the pictures makes a file the player
// stalls in, which the writer does not put in place. Clips longer than the
// player's buffer, so that only the disk's rate carries them.
TEST(WriterDiskRate, PutsInPlaceOnlyWhatTheDiskCanFeed)
{
    struct Case {
        const char* name;
        double rate;
        std::vector<rvftest::Mp3Stretch> sound;
        bool plays;
    } cases[] = {
        {"the default rate with 128 kbit/s", 69.001, {{128, 60}}, true},
        {"the highest rate with 128 kbit/s", 70, {{128, 60}}, true},
        {"a low rate with 320 kbit/s", 25, {{320, 100}}, true},
        {"320 kbit/s part-way through", 69.001, {{128, 60}, {320, 90}, {128, 30}}, false},
    };
    for (const Case& c : cases) {
        ScratchDir folder;
        const std::string target = folder.File("clip.rvf");
        const rvf::Status status = rvftest::WriteStretchedClip(target, c.rate, rvftest::Mp3Stretches(c.sound));
        if (c.plays) {
            ASSERT_TRUE(status) << c.name << ": " << status.message;
            rvf::Reader reader;
            ASSERT_TRUE(reader.Open(target)) << c.name;
            // Checks the case itself, as a short clip would prove nothing about the disk's rate. A
            // minute at 128 kbit/s is 60 times 16,000 bytes, 960,000 in all, so the pictures must
            // bring the rest.
            ASSERT_GT(reader.Summary().fileBytes, 1'700'000u) << c.name;
            for (const rvf::Problem& problem : reader.Problems())
                ADD_FAILURE() << c.name << ": block " << problem.block << ": " << problem.text;
        } else {
            EXPECT_FALSE(status) << c.name;
            // The message tells where the rate rises, why that is refused, what would help and
            // which file is meant. The 60 s is the length of the first 128 kbit/s stretch.
            for (const char* part : {"rises part-way through, from about 60 s", "beyond what the device's disk can deliver",
                                     "lower frame rate", target.c_str()})
                EXPECT_NE(status.message.find(part), std::string::npos) << c.name << ": " << status.message;
            EXPECT_TRUE(folder.Entries().empty()) << c.name;
        }
    }
}

// Pictures and sound come from two streaming threads at once.
TEST(WriterThreads, PictureAndSoundFromTwoThreads)
{
    ScratchDir folder;
    const auto frames = rvftest::EncodeMp3({});
    ASSERT_FALSE(frames.empty());
    // Several rounds give the threads a chance to interleave differently. From the second on,
    // Finish replaces the clip of the round before.
    for (int round = 0; round < 3; ++round) {
        rvf::Writer writer;
        rvf::WriterOptions options;
        options.frameRate = 69.001;
        ASSERT_TRUE(writer.Open(folder.File("x.rvf"), options));
        // Each thread writes its own status, and the test reads them after the joins, so they need
        // no lock. A fresh Status counts as success, or the loops would not start.
        rvf::Status pictureStatus;
        rvf::Status soundStatus;
        std::thread pictures([&] {
            for (int i = 0; pictureStatus && i < 25; ++i)
                pictureStatus = writer.AddFrame(rvftest::NumberedPicture(i).Image(), i * 40'000'000LL);
            if (pictureStatus)
                pictureStatus = writer.EndVideo();
        });
        std::thread sound([&] {
            for (size_t i = 0; soundStatus && i < frames.size(); ++i)
                soundStatus = writer.AddMp3(frames[i].bytes.data(), frames[i].bytes.size(), std::llround(i * 26.122449e6));
            if (soundStatus)
                soundStatus = writer.EndAudio();
        });
        // Both joins come before the first ASSERT: a failing one returns from the test, and
        // destroying a thread that is still joinable ends the program.
        pictures.join();
        sound.join();
        ASSERT_TRUE(pictureStatus) << pictureStatus.message;
        ASSERT_TRUE(soundStatus) << soundStatus.message;
        ASSERT_TRUE(writer.Finish());
        rvf::Reader reader;
        ASSERT_TRUE(reader.Open(folder.File("x.rvf")));
        EXPECT_TRUE(reader.Playable());
        // No frame handed over may be lost, whichever thread ran ahead.
        EXPECT_GE(reader.Summary().mp3Frames, int64_t(frames.size()));
        EXPECT_LE(reader.Summary().mp3Frames, int64_t(frames.size()) + 1) << "padded to the last frame only";
    }
}

}  // namespace
