// The converter's own rules, without running a conversion.
#include "engine/output_name.h"
#include "tools/movlark-convert/cli_options.h"
#include "tools/movlark-convert/job_plan.h"
#include "tools/movlark-convert/progress_line.h"

#include <gtest/gtest.h>

#include <filesystem>

namespace {

TEST(DerivedOutputPath, ReplacesTheFileNamesExtensionOnly)
{
    struct Case {
        const char* input;
        const char* output;
    } cases[] = {
        {"/video/clip.avi", "/video/clip.rvf"},
        {"/video/clip.part2.mpg", "/video/clip.part2.rvf"},
        {"/video/clip", "/video/clip.rvf"},
        // A dot in a folder's name must not send the output up that folder.
        {"/home/me/my.films/clip", "/home/me/my.films/clip.rvf"},
        {"clip.avi", "clip.rvf"},
        {"clip", "clip.rvf"},
        {"/video/clip.", "/video/clip.rvf"},
        // A hidden file's leading dot is no extension.
        {"/video/.clip", "/video/.clip.rvf"},
        {"/video/été.wmv", "/video/été.rvf"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(engine::DerivedOutputPath(c.input), c.output) << c.input;
}

TEST(ParseCommandLine, ReadsEveryFormOfTheOptions)
{
    using Args = std::vector<std::string>;
    struct Case {
        Args args;
        Args inputs;
        std::string output;
        std::string rate;
        bool force;
        int jobs;
    } cases[] = {
        {{"a.avi"}, {"a.avi"}, "", "", false, 1},
        {{"-o", "x.rvf", "a.avi"}, {"a.avi"}, "x.rvf", "", false, 1},
        {{"-ox.rvf", "a.avi"}, {"a.avi"}, "x.rvf", "", false, 1},
        {{"--output=x.rvf", "a.avi"}, {"a.avi"}, "x.rvf", "", false, 1},
        {{"a.avi", "--output", "x.rvf"}, {"a.avi"}, "x.rvf", "", false, 1},
        {{"-r", "25", "-j2", "a", "b"}, {"a", "b"}, "", "25", false, 2},
        {{"--rate=12,5", "--jobs", "3", "a"}, {"a"}, "", "12.5", false, 3},
        {{"-r", "+2,5E1", "a"}, {"a"}, "", "+2.5E1", false, 1},
        {{"-r", ".5", "a"}, {"a"}, "", ".5", false, 1},
        {{"-f", "a", "--force"}, {"a"}, "", "", true, 1},
        // After "--" and for a lone "-", names that look like options are inputs.
        {{"--", "-f", "--help"}, {"-f", "--help"}, "", "", false, 1},
        {{"-"}, {"-"}, "", "", false, 1},
    };
    for (const Case& c : cases) {
        const cli::Command command = cli::ParseCommandLine(c.args);
        ASSERT_EQ(command.action, cli::Command::Action::Convert) << command.error;
        EXPECT_EQ(command.options.inputs, c.inputs);
        EXPECT_EQ(command.options.output, c.output);
        EXPECT_EQ(command.options.frameRateText, c.rate);
        EXPECT_EQ(command.options.force, c.force);
        EXPECT_EQ(command.options.jobs, c.jobs);
    }
}

TEST(ParseCommandLine, HelpAndVersionWinOverEverythingElse)
{
    EXPECT_EQ(cli::ParseCommandLine({"--help"}).action, cli::Command::Action::Help);
    EXPECT_EQ(cli::ParseCommandLine({"a", "b", "-o", "x", "--help"}).action, cli::Command::Action::Help);
    EXPECT_EQ(cli::ParseCommandLine({"--version"}).action, cli::Command::Action::Version);
}

TEST(PlanJobs, MakesPathsAbsoluteAndRefusesASecondJobForTheSameOutput)
{
    cli::Options options;
    options.inputs = {"a.avi", "sub/../a.mkv", "b.avi"};
    options.frameRateText = "25";
    const std::vector<cli::PlannedJob> jobs = cli::PlanJobs(options);
    ASSERT_EQ(jobs.size(), 3u);
    const std::string cwd = std::filesystem::current_path().string();
    EXPECT_EQ(jobs[0].shownOutput, "a.rvf");
    EXPECT_EQ(jobs[0].request.settings.inputPath, cwd + "/a.avi");
    EXPECT_EQ(jobs[0].request.settings.outputPath, cwd + "/a.rvf");
    EXPECT_EQ(jobs[0].request.settings.frameRateText, "25");
    EXPECT_TRUE(jobs[0].refusal.empty());
    EXPECT_EQ(jobs[1].refusal, "Another input of this run has the same output file.");
    EXPECT_TRUE(jobs[2].refusal.empty());
}

TEST(FormatProgress, ShowsPercentRateAndTimeLeftOfEachJob)
{
    cli::RunningJob clip{"/v/clip.avi", 450, 1000, 2.0};
    cli::RunningJob unknownLength{"other.mkv", 300, 0, 1.0};
    cli::RunningJob justStarted{"long.avi", 0, 90000, 0.0};
    cli::RunningJob hourLeft{"long.avi", 100, 360100, 1.0};
    EXPECT_EQ(cli::FormatProgress({clip}, 200), "clip.avi 45% 225 fps 0:02 left");
    EXPECT_EQ(cli::FormatProgress({clip, unknownLength}, 200),
              "clip.avi 45% 225 fps 0:02 left | other.mkv 300 fps");
    EXPECT_EQ(cli::FormatProgress({justStarted}, 200), "long.avi 0% 0 fps");
    EXPECT_EQ(cli::FormatProgress({hourLeft}, 200), "long.avi 0% 100 fps 1:00:00 left");
    EXPECT_EQ(cli::FormatProgress({clip}, 8), "clip.avi");
    // A cut never leaves half of a character.
    EXPECT_EQ(cli::FormatProgress({{"été.avi", 0, 0, 0}}, 2), "é");
    EXPECT_EQ(cli::FormatProgress({{"été.avi", 0, 0, 0}}, 4), "ét");
}

}  // namespace
