// movlark-convert run as a user runs it, on small clips made here.
#include "rvf/reader.h"
#include "tests/cli/run_program.h"
#include "tests/support/small_disk.h"

#include <gtest/gtest.h>

#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <set>
#include <sstream>
#include <thread>

namespace fs = std::filesystem;
using testing_cli::Program;
using testing_cli::ProgramRun;
using testing_cli::RunProgram;

namespace {

const std::string kConvert = MOVLARK_CONVERT_PATH;

std::string ReadFile(const fs::path& path)
{
    std::ifstream in(path, std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

void WriteFile(const fs::path& path, const std::string& text)
{
    std::ofstream(path, std::ios::binary) << text;
}

std::set<std::string> NamesIn(const fs::path& dir)
{
    std::set<std::string> names;
    for (const auto& entry : fs::directory_iterator(dir))
        names.insert(entry.path().filename().string());
    return names;
}

// What the device's player needs: a file it can walk with every frame and
// all of the sound.
void ExpectPlayableRvf(const fs::path& path)
{
    SCOPED_TRACE(path.string());
    rvf::Reader reader;
    const rvf::Status opened = reader.Open(path.string());
    ASSERT_TRUE(opened.ok) << opened.message;
    for (const rvf::Problem& problem : reader.Problems())
        ADD_FAILURE() << "block " << problem.block << ": " << problem.text;
    EXPECT_GT(reader.FrameCount(), 0);
    EXPECT_GT(reader.Summary().mp3Frames, 0);
}

std::vector<std::string> Lines(const std::string& text)
{
    std::vector<std::string> lines;
    std::istringstream in(text);
    for (std::string line; std::getline(in, line);)
        lines.push_back(line);
    return lines;
}

class ConvertTest : public ::testing::Test {
protected:
    // Clips shared by every case: two containers, one second each, and a
    // longer one that is still converting when a case interrupts it.
    static void SetUpTestSuite()
    {
        s_clips = fs::temp_directory_path() / ("movlark-cli-clips-" + std::to_string(getpid()));
        fs::create_directories(s_clips);
        MakeClip("clip.avi", "160x120", 1, {"-c:v", "mpeg4", "-c:a", "libmp3lame"});
        MakeClip("clip.mkv", "176x144", 1, {"-c:v", "mpeg4", "-c:a", "libmp3lame"});
        MakeClip("long.avi", "64x48", 20, {"-c:v", "mpeg4", "-c:a", "libmp3lame"});
    }

    static void TearDownTestSuite() { fs::remove_all(s_clips); }

    static void MakeClip(const std::string& name, const std::string& size, int seconds,
                         const std::vector<std::string>& codecs)
    {
        std::vector<std::string> args = {
            "-nostdin", "-v", "error", "-y",
            "-f", "lavfi", "-i", "testsrc2=size=" + size + ":rate=25:duration=" + std::to_string(seconds),
            "-f", "lavfi", "-i", "sine=frequency=440:sample_rate=44100:duration=" + std::to_string(seconds)};
        args.insert(args.end(), codecs.begin(), codecs.end());
        args.push_back((s_clips / name).string());
        const ProgramRun made = RunProgram("/usr/bin/ffmpeg", args, s_clips.string());
        ASSERT_EQ(made.exitCode, 0) << made.err;
    }

    void SetUp() override
    {
        const auto* info = ::testing::UnitTest::GetInstance()->current_test_info();
        m_dir = s_clips / info->name();
        fs::create_directories(m_dir);
    }

    void TearDown() override { fs::remove_all(m_dir); }

    // A copy of a shared clip in this case's own folder.
    fs::path Clip(const std::string& name)
    {
        fs::copy_file(s_clips / name, m_dir / name, fs::copy_options::overwrite_existing);
        return m_dir / name;
    }

    ProgramRun Convert(const std::vector<std::string>& args) { return RunProgram(kConvert, args, m_dir.string()); }

    // Waits until the folder holds `count` names: a running conversion's
    // unfinished file shows up beside what was there.
    bool AwaitNames(size_t count) const
    {
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
        while (NamesIn(m_dir).size() < count && std::chrono::steady_clock::now() < deadline)
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        return NamesIn(m_dir).size() == count;
    }

    static fs::path s_clips;
    fs::path m_dir;
};

fs::path ConvertTest::s_clips;

TEST_F(ConvertTest, UsageErrorsExitWithTwoAndTouchNothing)
{
    Clip("clip.avi");
    const std::vector<std::vector<std::string>> cases = {
        {},
        {"-f"},
        {"-j", "0", "clip.avi"},
        {"-j", "two", "clip.avi"},
        {"clip.avi", "-j"},
        {"-r", "fast", "clip.avi"},
        {"-r", "0", "clip.avi"},
        {"-r", "1000", "clip.avi"},
        // Numbers to strtod, but not to the converter, which reads 0 in them.
        {"-r", "0x1A", "clip.avi"},
        {"-r", "inf", "clip.avi"},
        {"-r", "nan", "clip.avi"},
        {"-r", "25e", "clip.avi"},
        {"-r", "2.5.0", "clip.avi"},
        {"-o", "a.rvf", "clip.avi", "clip.avi"},
        {"-o", "", "clip.avi"},
        {"--frobnicate", "clip.avi"},
        {"-x", "clip.avi"},
        {"--force=yes", "clip.avi"},
        {"--audio-track", "0", "clip.avi"},
        {"--audio-track", "english", "clip.avi"},
        {"--audio-track=", "clip.avi"},
    };
    for (const auto& args : cases) {
        std::string shown;
        for (const std::string& a : args)
            shown += "[" + a + "] ";
        const ProgramRun run = Convert(args);
        EXPECT_EQ(run.exitCode, 2) << shown << run.err;
        EXPECT_NE(run.err.find("movlark-convert: "), std::string::npos) << shown;
        EXPECT_NE(run.err.find("--help"), std::string::npos) << shown;
        EXPECT_EQ(run.out, "") << shown;
        EXPECT_EQ(NamesIn(m_dir), std::set<std::string>{"clip.avi"}) << shown;
    }
}

TEST_F(ConvertTest, HelpAndVersionGoToStandardOutput)
{
    const ProgramRun help = Convert({"--help"});
    EXPECT_EQ(help.exitCode, 0);
    EXPECT_EQ(help.out.rfind("Usage: movlark-convert [options] INPUT...", 0), 0u) << help.out;
    const ProgramRun version = Convert({"--version"});
    EXPECT_EQ(version.exitCode, 0);
    EXPECT_EQ(version.out.rfind("movlark-convert ", 0), 0u) << version.out;
}

TEST_F(ConvertTest, AnExistingOutputIsKeptUnlessForced)
{
    Clip("clip.avi");
    WriteFile(m_dir / "clip.rvf", "an earlier file");

    const ProgramRun refused = Convert({"clip.avi"});
    EXPECT_EQ(refused.exitCode, 1) << refused.err;
    EXPECT_EQ(refused.out, "clip.avi -> clip.rvf: Output file exists; use -f to replace it.\n");
    EXPECT_EQ(ReadFile(m_dir / "clip.rvf"), "an earlier file");
    EXPECT_EQ(NamesIn(m_dir), (std::set<std::string>{"clip.avi", "clip.rvf"}));

    // Replaced, the file keeps its permissions.
    fs::permissions(m_dir / "clip.rvf", fs::perms::owner_read | fs::perms::owner_write);
    const ProgramRun forced = Convert({"-f", "clip.avi"});
    EXPECT_EQ(forced.exitCode, 0) << forced.err;
    EXPECT_EQ(forced.out, "clip.avi -> clip.rvf: File converted successfully\n");
    ExpectPlayableRvf(m_dir / "clip.rvf");
    EXPECT_EQ(fs::status(m_dir / "clip.rvf").permissions(), fs::perms::owner_read | fs::perms::owner_write);
    EXPECT_EQ(NamesIn(m_dir), (std::set<std::string>{"clip.avi", "clip.rvf"}));
}

// Two runs for the same output: without -f the one that ends second keeps
// the other's file instead of putting its own over it.
TEST_F(ConvertTest, AnOutputThatAppearsWhileConvertingIsKeptUnlessForced)
{
    Clip("long.avi");
    for (const bool force : {false, true}) {
        SCOPED_TRACE(force ? "-f" : "no -f");
        std::vector<std::string> args = {"-o", "long.rvf", "long.avi"};
        if (force)
            args.insert(args.begin(), "-f");
        Program program(kConvert, args, m_dir.string());
        // Once the unfinished file shows up the run is past its own check
        // for an existing output.
        ASSERT_TRUE(AwaitNames(2)) << "the conversion never started writing";
        WriteFile(m_dir / "long.rvf", "another run's file");
        const ProgramRun run = program.Wait();
        if (force) {
            EXPECT_EQ(run.exitCode, 0) << run.err;
            EXPECT_EQ(run.out, "long.avi -> long.rvf: File converted successfully\n");
            ExpectPlayableRvf(m_dir / "long.rvf");
        } else {
            EXPECT_EQ(run.exitCode, 1) << run.err;
            EXPECT_EQ(run.out, "long.avi -> long.rvf: Output file exists; use -f to replace it.\n");
            EXPECT_EQ(ReadFile(m_dir / "long.rvf"), "another run's file");
        }
        EXPECT_EQ(NamesIn(m_dir), (std::set<std::string>{"long.avi", "long.rvf"}));
        fs::remove(m_dir / "long.rvf");
    }
}

TEST_F(ConvertTest, AnOutputNamingItsInputSaysSoWithOrWithoutForce)
{
    Clip("clip.avi");
    const std::string before = ReadFile(m_dir / "clip.avi");
    for (const std::vector<std::string>& args : {std::vector<std::string>{"-o", "./clip.avi", "clip.avi"},
                                                 std::vector<std::string>{"-f", "-o", "./clip.avi", "clip.avi"}}) {
        const ProgramRun run = Convert(args);
        EXPECT_EQ(run.exitCode, 1) << run.err;
        EXPECT_EQ(run.out, "clip.avi -> ./clip.avi: Output file is the input file.\n");
        EXPECT_EQ(ReadFile(m_dir / "clip.avi"), before);
    }
}

TEST_F(ConvertTest, AnOutputThatIsNoFileIsKeptEvenWhenForced)
{
    Clip("clip.avi");
    ASSERT_EQ(mkfifo((m_dir / "pipe.rvf").c_str(), 0644), 0);
    for (const std::vector<std::string>& args : {std::vector<std::string>{"-o", "pipe.rvf", "clip.avi"},
                                                 std::vector<std::string>{"-f", "-o", "pipe.rvf", "clip.avi"}}) {
        const ProgramRun run = Convert(args);
        EXPECT_EQ(run.exitCode, 1) << run.err;
        EXPECT_EQ(run.out, "clip.avi -> pipe.rvf: Output file is a device, pipe or socket, not a file.\n");
        EXPECT_TRUE(fs::is_fifo(m_dir / "pipe.rvf"));
        EXPECT_EQ(NamesIn(m_dir), (std::set<std::string>{"clip.avi", "pipe.rvf"}));
    }
}

// A folder as the output is told as that, not sent to -f, which could not
// help; the folder stays.
TEST_F(ConvertTest, AnOutputThatIsAFolderSaysSoWithOrWithoutForce)
{
    Clip("clip.avi");
    fs::create_directory(m_dir / "sub");
    for (const std::vector<std::string>& args : {std::vector<std::string>{"-o", "sub", "clip.avi"},
                                                 std::vector<std::string>{"-f", "-o", "sub", "clip.avi"}}) {
        const ProgramRun run = Convert(args);
        EXPECT_EQ(run.exitCode, 1) << run.err;
        EXPECT_EQ(run.out, "clip.avi -> sub: Conversion could not be started. Could not create \"" + (m_dir / "sub").string() +
                               "\": it is a folder.\n");
        EXPECT_TRUE(fs::is_directory(m_dir / "sub"));
        EXPECT_EQ(NamesIn(m_dir), (std::set<std::string>{"clip.avi", "sub"}));
    }
}

// Straight onto the player's disk: it needs room for the file alone, the
// spools go to the system's temporary folder.
TEST_F(ConvertTest, APlayersDiskWithRoomForTheFileAloneTakesIt)
{
    Clip("long.avi");
    const fs::path player = m_dir / "player";
    const movlark_test::SmallDisk disk(player.string(), "2m");
    if (!disk.Mounted())
        GTEST_SKIP() << "cannot mount a small disk here";
    const ProgramRun run = Convert({"-o", "player/long.rvf", "long.avi"});
    EXPECT_EQ(run.exitCode, 0) << run.out << run.err;
    ExpectPlayableRvf(player / "long.rvf");
    EXPECT_EQ(NamesIn(player), (std::set<std::string>{"long.rvf"}));
}

TEST_F(ConvertTest, NamedOutputAndRateReachTheFile)
{
    Clip("clip.avi");
    fs::create_directories(m_dir / "out");
    // A comma as the decimal separator, whatever the locale.
    const ProgramRun run = Convert({"-o", "out/result.rvf", "-r", "29,97", "clip.avi"});
    EXPECT_EQ(run.exitCode, 0) << run.err;
    EXPECT_EQ(run.out, "clip.avi -> out/result.rvf: File converted successfully\n");
    ExpectPlayableRvf(m_dir / "out" / "result.rvf");
    rvf::Reader reader;
    ASSERT_TRUE(reader.Open((m_dir / "out" / "result.rvf").string()).ok);
    // 11059200 ticks / 29.97 frames a second, to a multiple of the timer's prescaler of 8.
    EXPECT_EQ(reader.GetHeader().videoFrametime, 369024u);
    // Not a terminal: no progress on standard error.
    EXPECT_EQ(run.err.find('%'), std::string::npos) << run.err;
}

// A line break in a name would split the job's report line in two.
TEST_F(ConvertTest, ANameWithALineBreakStillGetsOneReportLine)
{
    fs::copy_file(Clip("clip.avi"), m_dir / "two\nlines.avi");
    const ProgramRun run = Convert({"two\nlines.avi"});
    EXPECT_EQ(run.exitCode, 0) << run.err;
    EXPECT_EQ(run.out, "two lines.avi -> two lines.rvf: File converted successfully\n");
    ExpectPlayableRvf(m_dir / "two\nlines.rvf");
}

TEST_F(ConvertTest, TwoAtOnceConvertBoth)
{
    Clip("clip.avi");
    Clip("clip.mkv");
    fs::create_directories(m_dir / "mkv");
    fs::rename(m_dir / "clip.mkv", m_dir / "mkv" / "clip.mkv");
    const ProgramRun run = Convert({"-j", "2", "clip.avi", "mkv/clip.mkv"});
    EXPECT_EQ(run.exitCode, 0) << run.err;
    std::vector<std::string> lines = Lines(run.out);
    std::sort(lines.begin(), lines.end());
    EXPECT_EQ(lines, (std::vector<std::string>{"clip.avi -> clip.rvf: File converted successfully",
                                               "mkv/clip.mkv -> mkv/clip.rvf: File converted successfully"}));
    ExpectPlayableRvf(m_dir / "clip.rvf");
    ExpectPlayableRvf(m_dir / "mkv" / "clip.rvf");
}

TEST_F(ConvertTest, FailedJobsAreReportedAndTheOthersStillConvert)
{
    Clip("clip.avi");
    Clip("clip.mkv");
    WriteFile(m_dir / "broken.avi", "RIFF, but not really");
    const ProgramRun run = Convert({"missing.avi", "clip.avi", "clip.mkv", "broken.avi", "/no/such/dir/x.avi"});
    EXPECT_EQ(run.exitCode, 1) << run.err;
    const std::vector<std::string> lines = Lines(run.out);
    ASSERT_EQ(lines.size(), 5u) << run.out;
    EXPECT_EQ(lines[0], "missing.avi -> missing.rvf: File not found.");
    EXPECT_EQ(lines[1], "clip.avi -> clip.rvf: File converted successfully");
    EXPECT_EQ(lines[2], "clip.mkv -> clip.rvf: Another input of this run has the same output file.");
    EXPECT_EQ(lines[3].rfind("broken.avi -> broken.rvf: ", 0), 0u) << lines[3];
    EXPECT_NE(lines[3], "broken.avi -> broken.rvf: File converted successfully");
    EXPECT_EQ(lines[4], "/no/such/dir/x.avi -> /no/such/dir/x.rvf: File not found.");
    ExpectPlayableRvf(m_dir / "clip.rvf");
    EXPECT_EQ(NamesIn(m_dir), (std::set<std::string>{"clip.avi", "clip.mkv", "clip.rvf", "broken.avi"}));
}

// The codec's complaints about each damaged picture stay out of the
// terminal; the job's line says what the user needs.
TEST_F(ConvertTest, ADamagedFileLeavesStandardErrorQuiet)
{
    std::string damaged = ReadFile(Clip("clip.avi"));
    for (size_t i = damaged.size() / 3; i < damaged.size(); i += 97)
        damaged[i] = static_cast<char>(damaged[i] ^ 0x5a);
    WriteFile(m_dir / "damaged.avi", damaged);
    const ProgramRun run = Convert({"damaged.avi"});
    EXPECT_EQ(Lines(run.out).size(), 1u) << run.out;
    EXPECT_EQ(run.err, "");
}

TEST_F(ConvertTest, AReportNobodyReadsDoesNotStopTheConversion)
{
    Clip("clip.avi");
    Clip("long.avi");
    // The short one ends first; its line goes nowhere while the long one
    // is still being written.
    Program program(kConvert, {"-j", "2", "clip.avi", "long.avi"}, m_dir.string(), /*stdoutClosed=*/true);
    const ProgramRun run = program.Wait();
    EXPECT_EQ(run.endSignal, 0) << run.err;
    EXPECT_EQ(run.exitCode, 0) << run.err;
    ExpectPlayableRvf(m_dir / "clip.rvf");
    ExpectPlayableRvf(m_dir / "long.rvf");
    EXPECT_EQ(NamesIn(m_dir), (std::set<std::string>{"clip.avi", "clip.rvf", "long.avi", "long.rvf"}));
}

TEST_F(ConvertTest, AnInterruptLeavesNoPartialFileAndKeepsTheOldOne)
{
    Clip("long.avi");
    WriteFile(m_dir / "long.rvf", "an earlier file");
    Program program(kConvert, {"-f", "long.avi"}, m_dir.string());
    // Interrupt once the conversion writes: its unfinished file shows up.
    ASSERT_TRUE(AwaitNames(3)) << "the conversion never started writing";
    kill(program.Pid(), SIGINT);
    const ProgramRun run = program.Wait();
    EXPECT_EQ(run.endSignal, SIGINT) << run.out << run.err;
    EXPECT_EQ(run.out, "long.avi -> long.rvf: Canceled by user.\n");
    EXPECT_EQ(ReadFile(m_dir / "long.rvf"), "an earlier file");
    EXPECT_EQ(NamesIn(m_dir), (std::set<std::string>{"long.avi", "long.rvf"}));
}

// A second signal ends the run at once, without waiting for the job to
// give up its file; the unfinished file goes all the same.
TEST_F(ConvertTest, ASecondInterruptEndsAtOnceAndStillLeavesNoPartialFile)
{
    Clip("long.avi");
    WriteFile(m_dir / "long.rvf", "an earlier file");
    Program program(kConvert, {"-f", "long.avi"}, m_dir.string());
    ASSERT_TRUE(AwaitNames(3)) << "the conversion never started writing";
    // Two different signals, so that the second is not merged into a first
    // still pending.
    kill(program.Pid(), SIGINT);
    kill(program.Pid(), SIGTERM);
    const ProgramRun run = program.Wait();
    EXPECT_EQ(run.endSignal, SIGTERM) << run.out << run.err;
    EXPECT_EQ(ReadFile(m_dir / "long.rvf"), "an earlier file");
    EXPECT_EQ(NamesIn(m_dir), (std::set<std::string>{"long.avi", "long.rvf"}));
}

}  // namespace
