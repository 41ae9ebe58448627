// The window's command line: read before the toolkit starts (help and
// version without a display) and after it (files, wrong options).
#include "app/command_line.h"
#include "app/version.h"
#include "tests/support/run_program.h"

#include <QDir>

#include <gtest/gtest.h>

namespace {

using Action = CommandLine::Action;

// The program's own path comes first, as in the arguments the toolkit hands out, so a reader that
// did not skip it would list it among the files.
QStringList Args(std::initializer_list<const char*> args)
{
    QStringList list{QStringLiteral("/usr/bin/movlark")};
    for (const char* arg : args)
        list.append(QString::fromUtf8(arg));
    return list;
}

// The toolkit joins folder and name without cleaning the result, so a ".." would stay in it. The
// test below therefore asks for "c.mp4" where the argument was "sub/../c.mp4": the reader has to
// clean the path itself.
QString InCurrentFolder(const QString& name)
{
    return QDir::current().absoluteFilePath(name);
}

TEST(WindowCommandLine, FilesAreTakenInOrderAndMadeAbsolute)
{
    const CommandLine none = ReadCommandLine(Args({}));
    EXPECT_EQ(none.action, Action::Run);
    EXPECT_TRUE(none.files.isEmpty());

    // Five arguments give four files: the empty one is dropped, and a lone "-" is an ordinary file
    // name.
    const CommandLine files = ReadCommandLine(Args({"b clip.avi", "/films/a.mkv", "", "sub/../c.mp4", "-"}));
    EXPECT_EQ(files.action, Action::Run);
    EXPECT_EQ(files.files,
              (QStringList{InCurrentFolder("b clip.avi"), "/films/a.mkv", InCurrentFolder("c.mp4"), InCurrentFolder("-")}));

    // The "--" ends the options and is no file itself, so neither help nor version is answered
    // here.
    const CommandLine dashed = ReadCommandLine(Args({"--", "--help", "-v"}));
    EXPECT_EQ(dashed.action, Action::Run);
    EXPECT_EQ(dashed.files, (QStringList{InCurrentFolder("--help"), InCurrentFolder("-v")}));
}

// The list owns nothing: it points at an array that lives as long as the cases declared with it,
// so a case copied out of that scope would dangle.
struct AnswerCase {
    std::initializer_list<const char*> args;
    Action action;
};

TEST(WindowCommandLine, HelpAndVersionWinOverEverythingElse)
{
    const AnswerCase cases[] = {
        {{"--help"}, Action::ShowHelp},        {{"-h"}, Action::ShowHelp},
        {{"a.avi", "-h", "--bogus"}, Action::ShowHelp}, {{"--version"}, Action::ShowVersion},
        {{"-v"}, Action::ShowVersion},         {{"--bogus", "--version", "a.avi"}, Action::ShowVersion},
    };
    for (const AnswerCase& c : cases) {
        // Both readings must agree, whether the unknown option stands before or after the answer,
        // and files named beside it are dropped.
        for (const CommandLine& line : {ReadEarlyCommandLine(Args(c.args)), ReadCommandLine(Args(c.args))}) {
            EXPECT_EQ(line.action, c.action) << *c.args.begin();
            EXPECT_TRUE(line.files.isEmpty());
        }
    }
    EXPECT_TRUE(ReadCommandLine(Args({"-h"})).text.startsWith("Usage: movlark [OPTION]... [FILE]...\n"));
    EXPECT_EQ(ReadCommandLine(Args({"-v"})).text, QStringLiteral("movlark %1\n").arg(version::kVersionString));
}

// Before the toolkit has taken out its own options they are unknown here:
// they must neither fail nor pass for a bundle of letters (-reverse is no -v,
// -stylesheet no -h).
TEST(WindowCommandLine, TheToolkitsOptionsPassTheEarlyReading)
{
    for (const auto& args : {Args({"-platform", "offscreen", "a.avi"}), Args({"-reverse"}),
                             Args({"-stylesheet", "x.qss"}), Args({"--bogus"})})
        EXPECT_EQ(ReadEarlyCommandLine(args).action, Action::Run) << args.join(' ').toStdString();
    // A toolkit option and its value do not end the early search: the help behind them is still
    // found.
    EXPECT_EQ(ReadEarlyCommandLine(Args({"-stylesheet", "x.qss", "--help"})).action, Action::ShowHelp);
}

TEST(WindowCommandLine, AnOptionLeftUnknownIsAUsageErrorThatPointsToHelp)
{
    const CommandLine line = ReadCommandLine(Args({"a.avi", "--frobnicate"}));
    EXPECT_EQ(line.action, Action::UsageError);
    EXPECT_TRUE(line.files.isEmpty());
    EXPECT_EQ(line.text, "movlark: Unknown option 'frobnicate'.\nTry 'movlark --help' for more information.\n");
}

// The real program, with no display of any kind to connect to.
int RunWindow(std::vector<std::string> args, std::string* output, std::string* errors, bool display)
{
    std::vector<std::string> argv{"env", "-u", "DISPLAY", "-u", "WAYLAND_DISPLAY"};
    // With `display` set, QT_QPA_PLATFORM is passed on from the test's own environment, so the
    // toolkit can start on a platform without a screen when that variable names one.
    if (!display)
        argv.insert(argv.end(), {"-u", "QT_QPA_PLATFORM"});
    argv.push_back(MOVLARK_WINDOW_PATH);
    argv.insert(argv.end(), args.begin(), args.end());
    return movlark_test::RunProgram(argv, output, errors);
}

TEST(WindowProgram, AnswersHelpAndVersionWithoutADisplay)
{
    std::string output, errors;
    EXPECT_EQ(RunWindow({"--help"}, &output, &errors, false), 0);
    EXPECT_EQ(output, ReadCommandLine(Args({"--help"})).text.toStdString());
    EXPECT_EQ(errors, "");

    EXPECT_EQ(RunWindow({"a.avi", "--version"}, &output, &errors, false), 0);
    EXPECT_EQ(output, std::string("movlark ") + version::kVersionString + "\n");
    EXPECT_EQ(errors, "");
}

TEST(WindowProgram, AWrongOptionEndsWithStatusTwoBeforeAnyWindow)
{
    std::string output, errors;
    // The early reading lets an unknown option pass, so the refusal comes from the second one,
    // after the toolkit has started: hence `display` is true.
    EXPECT_EQ(RunWindow({"--frobnicate", "a.avi"}, &output, &errors, true), 2);
    EXPECT_EQ(output, "");
    // Searched for, not compared whole, so that other lines on standard error, such as the
    // toolkit's own, do no harm.
    EXPECT_NE(errors.find("movlark: Unknown option 'frobnicate'.\nTry 'movlark --help' for more information.\n"),
              std::string::npos)
        << errors;
}

}  // namespace
