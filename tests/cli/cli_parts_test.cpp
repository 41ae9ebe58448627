// The converter's own rules, without running a conversion.
#include "engine/output_name.h"
#include "gst/decoding_plan.h"
#include "tools/movlark-convert/cli_options.h"
#include "tools/movlark-convert/job_plan.h"
#include "tools/movlark-convert/progress_line.h"
#include "tools/movlark-convert/run_summary.h"

#include <gtest/gtest.h>

#include <clocale>
#include <filesystem>

namespace {

// An extension starts at the last dot of the name after the last slash, unless that dot is the
// name's first character. So "clip.part2.mpg" loses ".mpg" alone, and "clip." loses its bare dot
// instead of becoming "clip..rvf".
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
    // What a command line should give, in the order the options are compared below. An empty
    // output or rate means the option was not given, and one job is the default. The rate stays
    // text: a decimal comma becomes a point and the rest is kept as typed, so "+2,5E1" gives
    // "+2.5E1".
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
        // Short options bundled, the last one taking the rest as its value.
        {{"-fj2", "a"}, {"a"}, "", "", true, 2},
        {{"-fr25", "a"}, {"a"}, "", "25", true, 1},
        {{"-j", "2", "--", "-f"}, {"-f"}, "", "", false, 2},
        // Long options may be shortened while they stay unambiguous.
        {{"--forc", "--ra=25", "a"}, {"a"}, "", "25", true, 1},
        // As many as fit the CPUs this process may use, at least one.
        {{"-j", "auto", "a"}, {"a"}, "", "", false, gstmovlark::JobsThatFit()},
        {{"--jobs=auto", "a"}, {"a"}, "", "", false, gstmovlark::JobsThatFit()},
    };
    for (const Case& c : cases) {
        const cli::Command command = cli::ParseCommandLine(c.args);
        // Leaves the test at the first line refused, with the parser's own message, as the
        // comparisons below mean nothing for a command that was not taken.
        ASSERT_EQ(command.action, cli::Command::Action::Convert) << command.error;
        EXPECT_EQ(command.options.inputs, c.inputs);
        EXPECT_EQ(command.options.output, c.output);
        EXPECT_EQ(command.options.frameRateText, c.rate);
        EXPECT_EQ(command.options.force, c.force);
        EXPECT_EQ(command.options.jobs, c.jobs);
    }
}

// Sound and pictures share what the disk delivers, so the two rates are judged as a pair once both
// are known: -r may stand before or after the sound's rate. At 25 frames per second even 320
// kbit/s passes; the refusals are among the errors further down.
TEST(ParseCommandLine, TakesASoundRateTheDiskDeliversBesideTheFrameRate)
{
    struct Case {
        std::vector<std::string> args;
        // 0 stands for a rate not given.
        int kbps;
    } cases[] = {
        {{"a"}, 0},
        {{"--audio-bitrate", "128", "a"}, 128},
        {{"--audio-bitrate=32", "-r", "70", "a"}, 32},
        {{"-r", "70", "--audio-bitrate=128", "a"}, 128},
        {{"-r", "25", "--audio-bitrate=320", "a"}, 320},
    };
    for (const Case& c : cases) {
        const cli::Command command = cli::ParseCommandLine(c.args);
        ASSERT_EQ(command.action, cli::Command::Action::Convert) << command.error;
        EXPECT_EQ(command.options.soundKbps, c.kbps);
    }
}

TEST(ParseCommandLine, ReadsTimesAsFfmpegSpellsThem)
{
    // Fields count from the right, seconds last, and only the seconds take a fraction:
    // "0:01:30.25" is 90.25 s, or 90'250'000'000 ns. A plain number of seconds may pass 59, as
    // "90" does, while "1:60" is refused.
    struct Case {
        const char* text;
        int64_t ns;
    } cases[] = {
        {"90", 90'000'000'000}, {"2.5", 2'500'000'000}, {"1:30", 90'000'000'000},
        {"0:01:30.25", 90'250'000'000}, {"1:00:00", 3'600'000'000'000}, {"0", 0}, {"0.000000001", 1},
    };
    for (const Case& c : cases) {
        const cli::Command command = cli::ParseCommandLine({"--start", c.text, "--duration", "1", "a"});
        ASSERT_EQ(command.action, cli::Command::Action::Convert) << c.text << ": " << command.error;
        EXPECT_EQ(command.options.startNs, c.ns) << c.text;
    }
    // An empty value is a wrong time, not a missing one, and an empty field beside a colon is
    // refused as well. The last text is well formed but too long: 10000000000 s are 10^19 ns,
    // above the 9.22 * 10^18 that an int64_t holds.
    for (const char* bad : {"", "-1", "1:60", "1:2:3:4", "1.5.2", "1m30s", ":30", "1:", "10000000000"}) {
        const cli::Command command = cli::ParseCommandLine({"--start", bad, "a"});
        EXPECT_EQ(command.action, cli::Command::Action::UsageError) << bad;
        EXPECT_EQ(command.error, "the time '" + std::string(bad) +
                                     "' of --start is none of SECONDS, MINUTES:SECONDS or HOURS:MINUTES:SECONDS");
    }
    // Well formed, so it gets a message of its own. A start of 0 is fine, as the table above
    // shows; a duration of 0 is not.
    EXPECT_EQ(cli::ParseCommandLine({"--duration=0:00", "a"}).error, "the --duration of 0 leaves nothing to convert");
}

TEST(ParseCommandLine, ReadsACropAsFfmpegsCropFilterSpellsOne)
{
    // The two words are taken in lower case only. Otherwise it takes exactly four plain numbers,
    // with no sign, exponent or other separator. Width and height start at 1 while the edges may
    // be 0, so "1:1:0:0" is the least crop, and a number too large gets the same message as a
    // malformed one.
    struct Case {
        const char* text;
        bool taken;
    } cases[] = {
        {"auto", true},        {"none", true},       {"640:272:0:44", true}, {"1:1:0:0", true},
        {"0:272:0:44", false}, {"640:0:0:44", false}, {"640:272:0", false},   {"640:272:0:44:1", false},
        {"-640:272:0:44", false}, {"640x272+0+44", false}, {"640:272:0:44/1920:1080", false},
        {"", false},           {"Auto", false},      {"640:272:0:1e2", false}, {"9999999:1:0:0", false},
    };
    for (const Case& c : cases) {
        const cli::Command command = cli::ParseCommandLine({"--crop", c.text, "a"});
        if (c.taken) {
            ASSERT_EQ(command.action, cli::Command::Action::Convert) << c.text << ": " << command.error;
            // The text is kept as given, not split into numbers.
            EXPECT_EQ(command.options.crop, c.text);
        } else {
            EXPECT_EQ(command.action, cli::Command::Action::UsageError) << c.text;
            EXPECT_EQ(command.error, "the crop '" + std::string(c.text) +
                                         "' is none of auto, none or W:H:X:Y (whole numbers: width and height "
                                         "above 0, then the left and top edges)");
        }
    }
    // Without the option the crop is "auto", so leaving the borders alone has to be asked for with
    // "none".
    EXPECT_EQ(cli::ParseCommandLine({"a"}).options.crop, "auto");
}

TEST(ParseCommandLine, ReadsTheBatchOptions)
{
    // In the bundle -n takes no value, so the O after it is read as an option too; being last with
    // nothing behind it, it takes the next argument as its folder.
    const cli::Command command =
        cli::ParseCommandLine({"-nO", "/media/ARCHOS", "--progress=fd:3", "a", "b"});
    ASSERT_EQ(command.action, cli::Command::Action::Convert) << command.error;
    EXPECT_TRUE(command.options.noClobber);
    EXPECT_EQ(command.options.outputDir, "/media/ARCHOS");
    EXPECT_EQ(command.options.progressTarget, "fd:3");
    EXPECT_EQ(command.options.inputs, (std::vector<std::string>{"a", "b"}));
}

// Each error names what was wrong, as written, for the one-line message.
TEST(ParseCommandLine, NamesTheOptionInEachError)
{
    using Args = std::vector<std::string>;
    // The messages are compared whole, so a change of wording has to be made here too. A bundle's
    // error names the one letter that is wrong, "-x" for "-fx", and a shortened long option is
    // named in full, "--progress" for "--prog". The sound's refusals name the highest rate that
    // still fits: 128 kbit/s at 69.001 frames per second, 256 at 50.
    struct Case {
        Args args;
        const char* error;
    } cases[] = {
        {{"--frobnicate", "a"}, "unknown option '--frobnicate'"},
        {{"-fx", "a"}, "unknown option '-x'"},
        {{"--force=yes", "a"}, "option '--force' takes no value"},
        {{"a", "-j"}, "option '-j' needs a value"},
        {{"a", "--jobs"}, "option '--jobs' needs a value"},
        {{"a", "--prog"}, "option '--progress' needs a value"},
        {{"--o", "x", "a"}, "ambiguous option '--o'"},
        {{"-f", "-n", "a"}, "-f replaces outputs that exist and -n keeps them: give one of them"},
        {{"-o", "x.rvf", "-O", "dir", "a"}, "-o and -O cannot be given together"},
        {{"-O", "", "a"}, "the output folder name is empty"},
        {{"--progress=", "a"}, "the progress file name is empty"},
        {{"-j2"}, "no input file"},
        {{"--audio-bitrate", "100", "a"},
         "the sound's bit rate '100' is none that MP3 has: "
         "32, 40, 48, 56, 64, 80, 96, 112, 128, 160, 192, 224, 256 or 320 kbit/s"},
        {{"--audio-bitrate=128k", "a"}, "the sound's bit rate '128k' is none that MP3 has: "
                                         "32, 40, 48, 56, 64, 80, 96, 112, 128, 160, 192, 224, 256 or 320 kbit/s"},
        // Refused beside the default rate, and beside a rate given after it.
        {{"--audio-bitrate=160", "a"},
         "the device's disk cannot deliver 160 kbit/s of sound beside 69.001 frames per second: "
         "give 32 to 128 kbit/s, or a lower frame rate with -r"},
        {{"--audio-bitrate=320", "-r", "50", "a"},
         "the device's disk cannot deliver 320 kbit/s of sound beside 50 frames per second: "
         "give 32 to 256 kbit/s, or a lower frame rate with -r"},
    };
    for (const Case& c : cases) {
        const cli::Command command = cli::ParseCommandLine(c.args);
        EXPECT_EQ(command.action, cli::Command::Action::UsageError) << c.args.front();
        EXPECT_EQ(command.error, c.error) << c.args.front();
    }
}

// Neither answer needs an input file, though other options without one are an error. The help is
// also found at the end of a bundle and behind inputs and options with values.
TEST(ParseCommandLine, HelpAndVersionWinOverEverythingElse)
{
    EXPECT_EQ(cli::ParseCommandLine({"--help"}).action, cli::Command::Action::Help);
    EXPECT_EQ(cli::ParseCommandLine({"a", "-fh"}).action, cli::Command::Action::Help);
    EXPECT_EQ(cli::ParseCommandLine({"a", "b", "-o", "x", "--help"}).action, cli::Command::Action::Help);
    EXPECT_EQ(cli::ParseCommandLine({"--version"}).action, cli::Command::Action::Version);
}

TEST(PlanJobs, MakesPathsAbsoluteAndRefusesASecondJobForTheSameOutput)
{
    cli::Options options;
    // The first two differ in folder and extension as written, yet both lead to a.rvf in the
    // current folder once the ".." is taken out. None of the files is made here: planning does not
    // need them to exist.
    options.inputs = {"a.avi", "sub/../a.mkv", "b.avi"};
    options.frameRateText = "25";
    const std::vector<cli::PlannedJob> jobs = cli::PlanJobs(options);
    ASSERT_EQ(jobs.size(), 3u);
    const std::string cwd = std::filesystem::current_path().string();
    // The output is kept twice: in the short form the user would recognise, for messages, and as
    // an absolute path for the job.
    EXPECT_EQ(jobs[0].shownOutput, "a.rvf");
    EXPECT_EQ(jobs[0].request.settings.inputPath, cwd + "/a.avi");
    EXPECT_EQ(jobs[0].request.settings.outputPath, cwd + "/a.rvf");
    EXPECT_EQ(jobs[0].request.settings.frameRateText, "25");
    EXPECT_TRUE(jobs[0].refusal.empty());
    // The job that comes second is the one refused. It keeps its place in the list, so jobs still
    // match inputs by index, and the one after it is not affected.
    EXPECT_EQ(jobs[1].refusal, "Another input of this run has the same output file.");
    EXPECT_TRUE(jobs[2].refusal.empty());
}

// The terminal's columns are counted in the user's locale, as a UTF-8
// terminal shows them.
class InUtf8Locale : public ::testing::Test {
protected:
    void SetUp() override
    {
        // A null locale only asks for the current one. The answer is copied because the next
        // setlocale call may overwrite the string it points to.
        m_saved = std::setlocale(LC_CTYPE, nullptr);
        // A failure here skips the test's body, as column widths mean nothing without the locale.
        // TearDown still runs, and m_saved is already set for it.
        ASSERT_NE(std::setlocale(LC_CTYPE, "C.UTF-8"), nullptr);
    }
    // The locale belongs to the whole process: left changed, it would reach the tests that run
    // after this one.
    void TearDown() override { std::setlocale(LC_CTYPE, m_saved.c_str()); }

private:
    std::string m_saved;
};

using FormatProgress = InUtf8Locale;

TEST_F(FormatProgress, ShowsPercentRateAndTimeLeftOfEachJob)
{
    // The values are path, frames done, frames in all and seconds spent. For this clip 450 of 1000
    // is 45%, 450 / 2.0 is 225 fps, and the 550 frames left take 2.4 s, shown as 0:02.
    cli::RunningJob clip{"/v/clip.avi", 450, 1000, 2.0};
    // With a total of 0 the length is unknown: neither percent nor time left can be told, and only
    // the rate is shown.
    cli::RunningJob unknownLength{"other.mkv", 300, 0, 1.0};
    // No time has passed, so there is no rate to divide by: it shows as 0 fps and the time left is
    // left out.
    cli::RunningJob justStarted{"long.avi", 0, 90000, 0.0};
    // The 360000 frames left at 100 fps take 3600 s, which brings in the hours; 100 of 360100 is
    // under one percent and shows as 0%.
    cli::RunningJob hourLeft{"long.avi", 100, 360100, 1.0};
    EXPECT_EQ(cli::FormatProgress({clip}, 200), "clip.avi 45% 225 fps 0:02 left");
    EXPECT_EQ(cli::FormatProgress({clip, unknownLength}, 200),
              "clip.avi 45% 225 fps 0:02 left | other.mkv 300 fps");
    EXPECT_EQ(cli::FormatProgress({justStarted}, 200), "long.avi 0% 0 fps");
    EXPECT_EQ(cli::FormatProgress({hourLeft}, 200), "long.avi 0% 100 fps 1:00:00 left");
    EXPECT_EQ(cli::FormatProgress({clip}, 8), "clip.avi");
    // A cut never leaves half of a character.
    EXPECT_EQ(cli::FormatProgress({{"été.avi", 0, 0, 0}}, 2), "ét");
    EXPECT_EQ(cli::FormatProgress({{"映画.avi", 0, 0, 0}}, 3), "映");
}

TEST_F(FormatProgress, CountsTheFileAmongTheRunsInputs)
{
    // The last two values are the input's number and the count of inputs. Jobs that leave them
    // out, as in the test above, get no bracket.
    cli::RunningJob third{"/v/clip.avi", 450, 1000, 2.0, 3, 10};
    cli::RunningJob fourth{"b.avi", 0, 0, 0.0, 4, 10};
    EXPECT_EQ(cli::FormatProgress({third, fourth}, 200), "[3/10] clip.avi 45% 225 fps 0:02 left | [4/10] b.avi 0 fps");
}

TEST_F(FormatProgress, FitsTheTerminalsColumnsNotItsBytes)
{
    // Widths are in columns. In the case with an escape character, the '?' takes one column like
    // the rest, so "a?[2J" fills all five and the "b" stays out. The literal with the bad bytes is
    // split because "\xfe" would otherwise take the "b" of "byte" as one more hex digit.
    struct Case {
        const char* text;
        size_t width;
        const char* fitted;
    } cases[] = {
        {"clip.avi", 4, "clip"},
        // Two bytes, one column each.
        {"été.avi", 5, "été.a"},
        // Three bytes, two columns each: a half-fitting one stays out.
        {"映画.avi", 4, "映画"},
        {"映画.avi", 3, "映"},
        // A combining accent takes no column.
        {"e\u0301te", 2, "e\u0301t"},
        // What the terminal would act on or cannot show is a '?'.
        {"a\033[2Jb", 5, "a?[2J"},
        {"bad\xff\xfe" "byte", 7, "bad??by"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(cli::FitColumns(c.text, c.width), c.fitted) << c.text;
}

TEST(FormatSummary, CountsEachEndingAndTheTime)
{
    // From its third value on, the report holds the files converted, failed, skipped and not
    // converted. A count of 0 is left out, except the converted ones, which are told even then. Of
    // the time, 133 s are 2m13s, 4.4 s lose their fraction, and 3725 s are 1h02m05s, with two
    // digits for each unit after the first.
    struct Case {
        cli::BatchReport report;
        double seconds;
        const char* text;
    } cases[] = {
        {{false, 0, 8, 1, 1, 0}, 133, "8 converted, 1 failed, 1 skipped in 2m13s"},
        {{false, 0, 2, 0, 0, 0}, 4.4, "2 converted in 4s"},
        {{true, 2, 0, 1, 0, 6}, 3725, "0 converted, 1 failed, 6 not converted in 1h02m05s"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(cli::FormatSummary(c.report, c.seconds), c.text);
}

}  // namespace
