// movlark-convert run as a user runs it, on small clips made here.
#include "rvf/reader.h"
#include "tests/cli/run_program.h"
#include "media.h"
#include "tests/support/graph_hold.h"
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
#include <functional>
#include <map>
#include <set>
#include <sstream>
#include <thread>

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using movlark_test::ProgramGraphHold;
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

// Waits for `done`, with a limit well past any run of the clips here.
bool Await(const std::function<bool()>& done)
{
    const auto deadline = std::chrono::steady_clock::now() + 20s;
    while (!done()) {
        if (std::chrono::steady_clock::now() > deadline)
            return false;
        std::this_thread::sleep_for(1ms);
    }
    return true;
}

// How many writes the program's main thread has made, as the system counts
// them: failed ones too. The main thread writes only the report, once the
// jobs run.
long WritesOfMainThread(pid_t pid)
{
    std::ifstream io("/proc/" + std::to_string(pid) + "/task/" + std::to_string(pid) + "/io");
    for (std::string line; std::getline(io, line);)
        if (line.rfind("syscw:", 0) == 0)
            return std::stol(line.substr(6));
    return -1;
}

class ConvertTest : public ::testing::Test {
protected:
    // Clips shared by every case: two containers, one second each, and a
    // longer one that a case holds part of the way through.
    static void SetUpTestSuite()
    {
        s_clips = fs::temp_directory_path() / ("movlark-cli-clips-" + std::to_string(getpid()));
        fs::create_directories(s_clips);
        MakeClip("clip.avi", "160x120", 1, {"-c:v", "mpeg4", "-c:a", "libmp3lame"});
        MakeClip("clip.mkv", "176x144", 1, {"-c:v", "mpeg4", "-c:a", "libmp3lame"});
        MakeClip("long.avi", "64x48", 20, {"-c:v", "mpeg4", "-c:a", "libmp3lame"});
        MakeClip("aac.mp4", "64x48", 1, {"-c:v", "mpeg4", "-c:a", "aac"});
        MakeHalvesClip("halves.mp4", {"-c:v", "mpeg4", "-c:a", "aac"});
        MakeHalvesClip("halves.avi", {"-c:v", "mpeg4", "-c:a", "libmp3lame"});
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

    // Four seconds: black and silent for two, then white with a tone, so
    // that a part of it shows by its pictures and its sound where it was cut.
    static void MakeHalvesClip(const std::string& name, const std::vector<std::string>& codecs)
    {
        std::vector<std::string> args = {
            "-nostdin", "-v", "error", "-y", "-f", "lavfi", "-i",
            "color=c=black:s=64x48:r=25:d=4,drawbox=x=0:y=0:w=iw:h=ih:color=white:t=fill:enable='gte(t,2)'",
            "-f", "lavfi", "-i", "sine=frequency=440:sample_rate=44100:duration=4,volume=volume=0:enable='lt(t,2)'"};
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

    void TearDown() override
    {
        fs::remove_all(m_dir);
        for (const std::string& folder : m_holdFolders)
            fs::remove_all(folder);
    }

    // A hold for the programs a case starts, told through a folder beside
    // the case's own.
    ProgramGraphHold Hold(std::chrono::milliseconds at, const std::string& name = "hold")
    {
        m_holdFolders.push_back(m_dir.string() + "." + name);
        return ProgramGraphHold(at, m_holdFolders.back());
    }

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
        return Await([&] { return NamesIn(m_dir).size() >= count; }) && NamesIn(m_dir).size() == count;
    }

    static fs::path s_clips;
    fs::path m_dir;
    std::vector<std::string> m_holdFolders;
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
    EXPECT_EQ(help.out.rfind("Usage: movlark-convert [OPTION]... INPUT...", 0), 0u) << help.out;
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
        const ProgramGraphHold hold = Hold(1s);
        Program program(kConvert, args, m_dir.string(), false, ProgramGraphHold::Environment({&hold}));
        // Held part of the way, with its unfinished file beside the input,
        // the run is past its own check for an existing output.
        ASSERT_TRUE(hold.WaitUntilReached()) << "the conversion never got under way";
        ASSERT_TRUE(AwaitNames(2)) << "the conversion never started writing";
        WriteFile(m_dir / "long.rvf", "another run's file");
        hold.Release();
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
    EXPECT_EQ(lines, (std::vector<std::string>{"[1/2] clip.avi -> clip.rvf: File converted successfully",
                                               "[2/2] mkv/clip.mkv -> mkv/clip.rvf: File converted successfully"}));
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
    EXPECT_EQ(lines[0], "[1/5] missing.avi -> missing.rvf: File not found.");
    EXPECT_EQ(lines[1], "[2/5] clip.avi -> clip.rvf: File converted successfully");
    EXPECT_EQ(lines[2], "[3/5] clip.mkv -> clip.rvf: Another input of this run has the same output file.");
    EXPECT_EQ(lines[3].rfind("[4/5] broken.avi -> broken.rvf: ", 0), 0u) << lines[3];
    EXPECT_NE(lines[3], "[4/5] broken.avi -> broken.rvf: File converted successfully");
    EXPECT_EQ(lines[4], "[5/5] /no/such/dir/x.avi -> /no/such/dir/x.rvf: File not found.");
    EXPECT_EQ(run.err, "1 converted, 4 failed in " + run.err.substr(run.err.rfind(' ') + 1)) << run.err;
    ExpectPlayableRvf(m_dir / "clip.rvf");
    EXPECT_EQ(NamesIn(m_dir), (std::set<std::string>{"clip.avi", "clip.mkv", "clip.rvf", "broken.avi"}));
}

// Sound that is encoded takes the rate asked for; without one, the
// encoder's own.
TEST_F(ConvertTest, TheSoundsBitRateReachesTheFile)
{
    Clip("aac.mp4");
    struct Case {
        std::vector<std::string> args;
        int kbps;
    } cases[] = {
        {{"-o", "default.rvf", "aac.mp4"}, 128},
        {{"--audio-bitrate", "64", "-o", "low.rvf", "aac.mp4"}, 64},
        {{"--audio-bitrate=320", "-r", "25", "-o", "high.rvf", "aac.mp4"}, 320},
    };
    for (const Case& c : cases) {
        const ProgramRun run = Convert(c.args);
        ASSERT_EQ(run.exitCode, 0) << run.err;
        const fs::path output = m_dir / c.args[c.args.size() - 2];
        ExpectPlayableRvf(output);
        rvf::Reader reader;
        ASSERT_TRUE(reader.Open(output.string()));
        EXPECT_EQ(reader.Summary().mp3PeakKbps, c.kbps) << output;
    }
}

// A part of a file: its pictures and its sound are cut at the same times,
// whether the sound is encoded or copied as it is.
TEST_F(ConvertTest, APartOfTheInputIsCutInPicturesAndSoundAlike)
{
    Clip("halves.mp4");
    Clip("halves.avi");
    struct Case {
        std::vector<std::string> part;
        bool light;  // white pictures with a tone, or black and silent
        double seconds;
    } cases[] = {
        {{"--start", "0.5", "--duration", "1"}, false, 1},
        {{"--start=2.4", "--duration=0:01"}, true, 1},
        {{"--start", "0:00:03"}, true, 1},
        {{"--duration", "1.5"}, false, 1.5},
    };
    for (const char* input : {"halves.mp4", "halves.avi"}) {
        for (const Case& c : cases) {
            std::vector<std::string> args = c.part;
            args.insert(args.end(), {"-f", "-o", "part.rvf", input});
            SCOPED_TRACE(std::string(input) + " " + args[0] + " " + args[1]);
            const ProgramRun run = Convert(args);
            ASSERT_EQ(run.exitCode, 0) << run.out << run.err;
            ExpectPlayableRvf(m_dir / "part.rvf");
            rvf::Reader reader;
            ASSERT_TRUE(reader.Open((m_dir / "part.rvf").string()));
            // A file runs on a little past its last whole second: sound copied
            // from an MP3 encoder keeps its padding.
            EXPECT_NEAR(reader.Summary().videoSeconds, c.seconds, 0.1);
            EXPECT_NEAR(reader.Summary().audioSeconds, c.seconds, 0.1);
            std::vector<uint8_t> grey;
            for (int64_t frame : {int64_t{0}, reader.FrameCount() - 1}) {
                ASSERT_TRUE(reader.ReadFrame(frame, grey));
                long sum = 0;
                for (uint8_t pixel : grey)
                    sum += pixel;
                EXPECT_EQ(sum / long(grey.size()) > 128, c.light) << "frame " << frame;
            }
            std::vector<uint8_t> mp3;
            ASSERT_TRUE(reader.ReadMp3(mp3));
            int peak = 0;
            ASSERT_GT(rvftest::DecodeSamples(mp3, m_dir.string(), &peak), 0);
            EXPECT_EQ(peak > 2000, c.light) << "peak " << peak;
            EXPECT_TRUE(peak > 2000 || peak < 200) << "a part of each half: peak " << peak;
        }
    }
    const ProgramRun beyond = Convert({"--start", "5", "halves.mp4"});
    EXPECT_EQ(beyond.exitCode, 1);
    EXPECT_EQ(beyond.out, "halves.mp4 -> halves.rvf: The start (5.000 s) lies beyond the end of the input (4.000 s).\n");
}

// A batch onto the player's disk that is run again: what is there is
// skipped, the rest converted, and neither is a failure.
TEST_F(ConvertTest, NoClobberSkipsOutputsThatExistInTheOutputFolder)
{
    Clip("clip.avi");
    Clip("clip.mkv");
    fs::create_directories(m_dir / "player" / "sub");
    fs::rename(m_dir / "clip.mkv", m_dir / "player" / "sub" / "film.mkv");
    WriteFile(m_dir / "player" / "clip.rvf", "an earlier file");
    const ProgramRun run = Convert({"-n", "-O", "player", "clip.avi", "player/sub/film.mkv"});
    EXPECT_EQ(run.exitCode, 0) << run.err;
    EXPECT_EQ(run.out, "[1/2] clip.avi -> player/clip.rvf: Output file exists; skipped.\n"
                       "[2/2] player/sub/film.mkv -> player/film.rvf: File converted successfully\n");
    EXPECT_EQ(run.err.rfind("1 converted, 1 skipped in ", 0), 0u) << run.err;
    EXPECT_EQ(ReadFile(m_dir / "player" / "clip.rvf"), "an earlier file");
    ExpectPlayableRvf(m_dir / "player" / "film.rvf");

    const ProgramRun missing = Convert({"-O", "nowhere", "clip.avi"});
    EXPECT_EQ(missing.exitCode, 2);
    EXPECT_EQ(missing.err.rfind("movlark-convert: -O 'nowhere': No such file or directory\n", 0), 0u) << missing.err;
}

// What a script reads: blocks of key=value lines, every one ended by
// progress=continue, the run's last by progress=end.
TEST_F(ConvertTest, ProgressForScriptsComesInBlocks)
{
    Clip("clip.avi");
    for (const std::string& target : {std::string("progress.txt"), std::string("-")}) {
        SCOPED_TRACE(target);
        fs::remove(m_dir / "clip.rvf");
        const ProgramRun run = Convert({"--progress", target, "clip.avi", "missing.avi"});
        EXPECT_EQ(run.exitCode, 1) << run.err;
        const std::string text = target == "-" ? run.out : ReadFile(m_dir / target);
        std::vector<std::map<std::string, std::string>> blocks(1);
        for (const std::string& line : Lines(text)) {
            if (line.rfind("[", 0) == 0)
                continue;  // the report's own lines, on standard output too
            const size_t eq = line.find('=');
            ASSERT_NE(eq, std::string::npos) << line;
            blocks.back()[line.substr(0, eq)] = line.substr(eq + 1);
            if (line.rfind("progress=", 0) == 0)
                blocks.emplace_back();
        }
        EXPECT_TRUE(blocks.back().empty()) << "lines after the last block";
        blocks.pop_back();
        ASSERT_GE(blocks.size(), 3u) << text;
        for (size_t i = 0; i + 1 < blocks.size(); ++i)
            EXPECT_EQ(blocks[i]["progress"], "continue");
        std::map<std::string, std::string> last = blocks.back();
        EXPECT_EQ(last["progress"], "end");
        EXPECT_EQ(last["converted"], "1");
        EXPECT_EQ(last["failed"], "1");
        std::map<std::string, std::string> clip, missing;
        for (auto& block : blocks) {
            if (block.count("result")) {
                (block["file"] == "clip.avi" ? clip : missing) = block;
            } else if (block.count("frame")) {
                for (const char* key : {"file", "file_number", "files", "total", "percent", "fps", "speed", "eta"})
                    EXPECT_EQ(block.count(key), 1u) << key;
            }
        }
        EXPECT_EQ(clip["result"], "converted");
        EXPECT_EQ(clip["output"], "clip.rvf");
        EXPECT_EQ(missing["file_number"], "2");
        EXPECT_EQ(missing["result"], "failed");
        EXPECT_EQ(missing["comment"], "File not found.");
    }
    const ProgramRun unusable = Convert({"--progress=fd:9", "clip.avi"});
    EXPECT_EQ(unusable.exitCode, 2);
    EXPECT_NE(unusable.err.find("'fd:9' is no descriptor open for writing"), std::string::npos) << unusable.err;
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
    // Both jobs wait half a second in, before the short one can end; the
    // long one waits again past the short one's end, until the short one's
    // line has gone nowhere.
    const ProgramGraphHold bothRunning = Hold(500ms, "both");
    const ProgramGraphHold longRunning = Hold(1500ms, "long");
    Program program(kConvert, {"-j", "2", "clip.avi", "long.avi"}, m_dir.string(), /*stdoutClosed=*/true,
                    ProgramGraphHold::Environment({&bothRunning, &longRunning}));
    ASSERT_TRUE(bothRunning.WaitUntilReached()) << "the conversions never got under way";
    const long written = WritesOfMainThread(program.Pid());
    ASSERT_GE(written, 0) << "the system does not count the program's writes";
    bothRunning.Release();
    ASSERT_TRUE(longRunning.WaitUntilReached()) << "the long conversion never got past the short one's end";
    EXPECT_TRUE(Await([&] { return WritesOfMainThread(program.Pid()) > written; }))
        << "the short job's line was never written";
    longRunning.Release();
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
    const ProgramGraphHold hold = Hold(1s);
    Program program(kConvert, {"-f", "long.avi"}, m_dir.string(), false, ProgramGraphHold::Environment({&hold}));
    // Interrupted while held part of the way, writing its unfinished file;
    // the interrupt's stop lets the hold go.
    ASSERT_TRUE(hold.WaitUntilReached()) << "the conversion never got under way";
    ASSERT_TRUE(AwaitNames(3)) << "the conversion never started writing";
    kill(program.Pid(), SIGINT);
    const ProgramRun run = program.Wait();
    EXPECT_EQ(run.endSignal, SIGINT) << run.out << run.err;
    EXPECT_EQ(run.out, "long.avi -> long.rvf: Canceled by user.\n");
    EXPECT_EQ(ReadFile(m_dir / "long.rvf"), "an earlier file");
    EXPECT_EQ(NamesIn(m_dir), (std::set<std::string>{"long.avi", "long.rvf"}));
}

// A script learns from the report which inputs are still to do.
TEST_F(ConvertTest, AnInterruptGivesEveryFileNotConvertedItsLine)
{
    MakeClip("longer.avi", "64x48", 4, {"-c:v", "mpeg4", "-c:a", "libmp3lame"});
    Clip("longer.avi");
    Clip("clip.avi");
    Clip("clip.mkv");
    // The first file is held a second in, past its first progress; the
    // interrupt's stop lets the hold go.
    const ProgramGraphHold hold = Hold(1s);
    Program program(kConvert, {"--progress=progress.txt", "longer.avi", "clip.avi", "clip.mkv"}, m_dir.string(),
                    false, ProgramGraphHold::Environment({&hold}));
    ASSERT_TRUE(hold.WaitUntilReached()) << "the conversion never got under way";
    // Interrupt once the first file's progress shows it running.
    ASSERT_TRUE(Await([&] {
        return ReadFile(m_dir / "progress.txt").find("file=longer.avi\nfile_number=1\nfiles=3\nframe=") !=
               std::string::npos;
    })) << ReadFile(m_dir / "progress.txt");
    kill(program.Pid(), SIGINT);
    const ProgramRun run = program.Wait();
    EXPECT_EQ(run.endSignal, SIGINT) << run.out << run.err;

    // The one running was cancelled, and every later file has its line all
    // the same.
    const std::vector<std::string> lines = Lines(run.out);
    ASSERT_EQ(lines.size(), 3u) << run.out;
    const std::vector<std::string> names = {"[1/3] longer.avi -> longer.rvf: ", "[2/3] clip.avi -> clip.rvf: ",
                                            "[3/3] clip.mkv -> clip.rvf: "};
    size_t converted = 0;
    while (converted < 3 && lines[converted] == names[converted] + "File converted successfully")
        ++converted;
    ASSERT_EQ(converted, 0u) << "the interrupt came after the first file";
    EXPECT_EQ(lines[converted], names[converted] + "Canceled by user.");
    for (size_t i = converted + 1; i < 3; ++i)
        EXPECT_EQ(lines[i], names[i] + "not converted: interrupted");
    EXPECT_EQ(run.err.rfind(std::to_string(converted) + " converted, 1 failed" +
                                (converted < 2 ? ", " + std::to_string(2 - converted) + " not converted" : "") + " in ",
                            0),
              0u)
        << run.err;
    const std::string progress = ReadFile(m_dir / "progress.txt");
    EXPECT_NE(progress.find("file=clip.mkv\nfile_number=3\nfiles=3\noutput=clip.rvf\nresult=interrupted\n"),
              std::string::npos)
        << progress;
    EXPECT_TRUE(progress.ends_with("\nprogress=end\n")) << progress;
}

// A second signal ends the run at once, without waiting for the job to
// give up its file; the unfinished file goes all the same.
TEST_F(ConvertTest, ASecondInterruptEndsAtOnceAndStillLeavesNoPartialFile)
{
    Clip("long.avi");
    WriteFile(m_dir / "long.rvf", "an earlier file");
    const ProgramGraphHold hold = Hold(1s);
    Program program(kConvert, {"-f", "long.avi"}, m_dir.string(), false, ProgramGraphHold::Environment({&hold}));
    ASSERT_TRUE(hold.WaitUntilReached()) << "the conversion never got under way";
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
