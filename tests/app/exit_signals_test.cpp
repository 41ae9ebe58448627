// The window program ended from outside while it converts: it stops the
// way its close box stops, leaves no unfinished file and no partial output,
// and ends by the signal it was sent.
#include "rvf/reader.h"
#include "tests/cli/run_program.h"
#include "tests/support/ffmpeg_clips.h"
#include "tests/support/graph_hold.h"
#include "tests/support/scratch_dir.h"

#include <gtest/gtest.h>

#include <signal.h>
#include <stdlib.h>

#include <chrono>
#include <filesystem>
#include <thread>

namespace fs = std::filesystem;

namespace {

std::string NamesIn(const std::string& folder)
{
    std::string names;
    for (const auto& entry : fs::directory_iterator(folder))
        names += entry.path().filename().string() + " ";
    return names;
}

bool AnyPartIn(const std::string& folder)
{
    for (const auto& entry : fs::directory_iterator(folder))
        if (entry.path().extension() == ".part")
            return true;
    return false;
}

// Until the job's output is in place, or the time is up: false then.
bool AwaitOutput(const std::string& output)
{
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    while (std::chrono::steady_clock::now() < deadline) {
        // The finished file comes whole, by a rename; an empty one is only
        // the look at whether the name can be made.
        std::error_code missing;
        const auto size = fs::file_size(output, missing);
        if (!missing && size > 0)
            return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    return false;
}

struct SignalCase {
    const char* name;
    int signal;
    // Sent once the file is in place: the closing box is open then.
    bool afterTheEnd;
    // The stream does not come back when the graph is stopped, as one that
    // never got going: the window lets go of the graph at once, and the
    // program waits for it to come down before it ends.
    bool stuck = false;
};

void PrintTo(const SignalCase& c, std::ostream* os) { *os << c.name; }

class WindowSignal : public ::testing::TestWithParam<SignalCase> {};

TEST_P(WindowSignal, StopsLikeTheCloseBoxAndLeavesNoUnfinishedFile)
{
    const SignalCase& c = GetParam();
    movlark_test::ScratchDir dir;
    const std::string folder = dir / "out";
    const std::string spools = dir / "tmp";
    fs::create_directories(folder);
    fs::create_directories(spools);
    const std::string input = dir / "long.avi";
    constexpr double kSeconds = 4.0;
    ASSERT_TRUE(movlark_test::MakeClip(
        input, {"long.avi", true, true, {"-c:v", "mpeg4", "-c:a", "libmp3lame"}, kSeconds, "64x48"}));
    const std::string output = folder + "/long.rvf";
    // Sent while the job runs, the signal meets it held a second in; the
    // window's stop lets the hold go.
    const movlark_test::ProgramGraphHold hold(std::chrono::seconds(1), dir / "hold", c.stuck);
    std::vector<std::string> environment;
    if (!c.afterTheEnd)
        environment = movlark_test::ProgramGraphHold::Environment({&hold});

    // The spools' own folder, to see that they go too; the toolkit's
    // runtime folder apart from it.
    const std::string runtime = dir / "runtime";
    fs::create_directories(runtime);
    fs::permissions(runtime, fs::perms::owner_all);
    ::setenv("TMPDIR", spools.c_str(), 1);
    ::setenv("XDG_RUNTIME_DIR", runtime.c_str(), 1);
    testing_cli::Program window(WINDOW_CHILD_PATH, {input, output}, dir.Path(), false, environment);
    ::unsetenv("TMPDIR");
    ::unsetenv("XDG_RUNTIME_DIR");
    if (c.afterTheEnd) {
        ASSERT_TRUE(AwaitOutput(output)) << "the conversion never finished";
    } else {
        ASSERT_TRUE(hold.WaitUntilReached()) << "the conversion never got under way";
    }
    ::kill(window.Pid(), c.signal);
    // Only the test lets a stuck stream go: until then the program's graph
    // cannot come down, and the program must not end before it has.
    if (c.stuck)
        hold.Release();
    const testing_cli::ProgramRun run = window.Wait();

    EXPECT_EQ(run.endSignal, c.signal) << run.err;
    EXPECT_FALSE(AnyPartIn(folder));
    EXPECT_TRUE(fs::is_empty(spools)) << NamesIn(spools);
    // Stopped while held, there is no output; ended first, it is whole.
    ASSERT_EQ(fs::exists(output), c.afterTheEnd);
    if (c.afterTheEnd) {
        rvf::Reader reader;
        const rvf::Status opened = reader.Open(output);
        ASSERT_TRUE(opened.ok) << opened.message;
        EXPECT_TRUE(reader.Problems().empty());
        EXPECT_NEAR(reader.Summary().videoSeconds, kSeconds, 0.2);
    }
    const size_t entries = static_cast<size_t>(std::distance(fs::directory_iterator(folder), fs::directory_iterator()));
    EXPECT_EQ(entries, c.afterTheEnd ? 1u : 0u);
}

INSTANTIATE_TEST_SUITE_P(EveryExitSignal, WindowSignal,
                         ::testing::Values(SignalCase{"Term", SIGTERM, false}, SignalCase{"Hangup", SIGHUP, false},
                                           SignalCase{"Interrupt", SIGINT, false},
                                           SignalCase{"TermWithTheClosingBoxOpen", SIGTERM, true},
                                           SignalCase{"TermWhileTheStreamIsStuck", SIGTERM, false, true}),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
