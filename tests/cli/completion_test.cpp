// The tools' bash completion, sourced into a real bash as a shell does.
#include "tests/cli/run_program.h"

#include <gtest/gtest.h>

#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <sstream>

namespace fs = std::filesystem;

namespace {

// Runs the completion script in a real bash and compares what it offers with exact text. Each test
// gets a fresh folder of sample files, built in SetUp and removed in TearDown, which serves as
// bash's working directory. Complete fills in the variables bash would set for a completion
// function, calls that function and returns the contents of COMPREPLY, sorted.
class BashCompletion : public ::testing::Test {
protected:
    void SetUp() override
    {
        // The process id keeps test processes that run at the same time out of each other's
        // folders.
        m_dir = fs::temp_directory_path() / ("movlark-completion-" + std::to_string(getpid()));
        fs::create_directories(m_dir / "films");
        fs::create_directories(m_dir / "frames");
        for (const char* name : {"clip.avi", "Film.MKV", "notes.txt", "old.rvf", "films/a.mp4"})
            std::ofstream(m_dir / name) << "x";
    }
    void TearDown() override { fs::remove_all(m_dir); }

    // What bash offers for the words of a command line, the last one being
    // completed, one per line in bash's order.
    std::string Complete(const char* script, const char* function, const std::vector<std::string>& words)
    {
        // The "bash" after the script text becomes $0, so script, function and word index are $1
        // to $3. The index counts from zero: for movlark-convert, -O, f it is 2, which points at
        // "f". The words must not be empty, or the subtraction wraps around. Sorting bytewise
        // fixes the order whatever the locale: "Film.MKV" comes before "clip.avi", and
        // "--output-dir=" before "--output=".
        std::vector<std::string> args = {
            "-c",
            "source \"$1\"; f=$2; COMP_CWORD=$3; shift 3; COMP_WORDS=(\"$@\"); $f; "
            "for r in \"${COMPREPLY[@]}\"; do printf '%s\\n' \"$r\"; done | LC_ALL=C sort",
            "bash", script, function, std::to_string(words.size() - 1)};
        // These follow the three fixed arguments, so after "shift 3" they alone fill COMP_WORDS,
        // empty words included.
        args.insert(args.end(), words.begin(), words.end());
        const testing_cli::ProgramRun run = testing_cli::RunProgram("/bin/bash", args, m_dir.string());
        EXPECT_EQ(run.exitCode, 0) << run.err;
        // The exit code is normally that of sort, the pipeline's last command, so an error message
        // from the script shows up here instead.
        EXPECT_EQ(run.err, "");
        return run.out;
    }

    fs::path m_dir;
};

TEST_F(BashCompletion, OffersOptionsAndTheFilesEachOneTakes)
{
    // Both constants hold the same path; the function name in a case selects the command.
    const char* convert = MOVLARK_COMPLETION;
    const char* rvfinfo = MOVLARK_COMPLETION;
    struct Case {
        const char* script;
        const char* function;
        std::vector<std::string> words;
        const char* offered;
    } cases[] = {
        {convert, "_movlark_convert", {"movlark-convert", "--no"}, "--no-clobber\n"},
        {convert, "_movlark_convert", {"movlark-convert", "--output"}, "--output-dir=\n--output=\n"},
        // Videos, whatever the case of their extension, and folders.
        {convert, "_movlark_convert", {"movlark-convert", ""}, "Film.MKV\nclip.avi\nfilms\nframes\n"},
        {convert, "_movlark_convert", {"movlark-convert", "films/"}, "films/a.mp4\n"},
        {convert, "_movlark_convert", {"movlark-convert", "-O", "f"}, "films\nframes\n"},
        // bash splits the word at '='.
        {convert, "_movlark_convert", {"movlark-convert", "--output-dir", "=", "fr"}, "frames\n"},
        {convert, "_movlark_convert", {"movlark-convert", "-o", "n"}, "notes.txt\n"},
        // A number is the user's to type; the one word is offered.
        {convert, "_movlark_convert", {"movlark-convert", "-j", ""}, "auto\n"},
        {convert, "_movlark_convert", {"movlark-convert", "--jobs", "=", "a"}, "auto\n"},
        {convert, "_movlark_convert", {"movlark-convert", "-j", "4"}, ""},
        {convert, "_movlark_convert", {"movlark-convert", "--audio-bitrate", "=", "1"}, "112\n128\n160\n192\n"},
        {rvfinfo, "_rvfinfo", {"rvfinfo", "--j"}, "--json\n"},
        {rvfinfo, "_rvfinfo", {"rvfinfo", "-q", ""}, "films\nframes\nold.rvf\n"},
        {rvfinfo, "_rvfinfo", {"rvfinfo", "--frames", "=", ""}, "films\nframes\n"},
        {rvfinfo, "_rvfinfo", {"rvfinfo", "--mp3", "c"}, "clip.avi\n"},
    };
    for (const Case& c : cases) {
        std::string shown;
        // Brackets make an empty last word visible in a failure message, as in
        // [movlark-convert][].
        for (const std::string& word : c.words)
            shown += "[" + word + "]";
        EXPECT_EQ(Complete(c.script, c.function, c.words), c.offered) << shown;
    }
}

// Loaded under either name, the script completes both commands.
TEST_F(BashCompletion, TheScriptRegistersBothCommands)
{
    const testing_cli::ProgramRun run =
        testing_cli::RunProgram("/bin/bash", {"-c", "source \"$1\"; complete -p | LC_ALL=C sort", "bash", MOVLARK_COMPLETION}, m_dir.string());
    EXPECT_EQ(run.exitCode, 0) << run.err;
    // The whole listing is compared, so an extra registration would fail as well as a lacking one.
    EXPECT_EQ(run.out, "complete -F _movlark_convert movlark-convert\ncomplete -F _rvfinfo rvfinfo\n");
}

}  // namespace
