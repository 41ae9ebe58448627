// movlark-convert: the window's conversions from a shell.
#include "platform/com/com.h"
#include "engine/engine_texts.h"
#include "tools/movlark-convert/batch.h"
#include "tools/movlark-convert/cli_options.h"
#include "tools/movlark-convert/job_plan.h"

#include <sys/ioctl.h>
#include <unistd.h>

#include <clocale>
#include <csignal>
#include <cstdio>
#include <string>
#include <vector>

#ifndef MOVLARK_VERSION_STRING
#define MOVLARK_VERSION_STRING "unknown"
#endif

namespace {

constexpr int kExitConverted = 0;
constexpr int kExitFailed = 1;
constexpr int kExitUsage = 2;

size_t TerminalWidth()
{
    winsize size{};
    if (ioctl(STDERR_FILENO, TIOCGWINSZ, &size) == 0 && size.ws_col > 1)
        return size.ws_col - 1;
    return 79;
}

// A comment may hold line breaks (after the encoder's absence), and a file
// name may too; the report keeps one line per job.
std::string OneLine(std::string text)
{
    for (char& c : text)
        if (c == '\n' || c == '\r')
            c = ' ';
    return text;
}

class Console {
public:
    explicit Console(bool showProgress) : m_showProgress(showProgress) {}

    void JobEnded(const cli::PlannedJob& job, const cli::JobOutcome& outcome)
    {
        ClearProgress();
        std::printf("%s -> %s: %s\n", OneLine(job.shownInput).c_str(), OneLine(job.shownOutput).c_str(),
                    OneLine(outcome.comment).c_str());
        std::fflush(stdout);
    }

    void Progress(const std::vector<cli::RunningJob>& running)
    {
        const std::string line = cli::FormatProgress(running, TerminalWidth());
        std::fprintf(stderr, "\r%s\033[K", line.c_str());
        std::fflush(stderr);
        m_drawn = true;
    }

    void ClearProgress()
    {
        if (!m_drawn)
            return;
        std::fputs("\r\033[K", stderr);
        std::fflush(stderr);
        m_drawn = false;
    }

    bool ShowsProgress() const { return m_showProgress; }

private:
    bool m_showProgress;
    bool m_drawn = false;
};

}  // namespace

int main(int argc, char** argv)
{
    cli::BlockRunSignals();
    // A reader of the report that goes away (| head) must not kill a
    // conversion halfway, leaving its unfinished file behind.
    std::signal(SIGPIPE, SIG_IGN);
    std::setlocale(LC_ALL, "");

    const cli::Command command = cli::ParseCommandLine(std::vector<std::string>(argv + 1, argv + argc));
    switch (command.action) {
    case cli::Command::Action::Help:
        std::fputs(cli::UsageText().c_str(), stdout);
        return kExitConverted;
    case cli::Command::Action::Version:
        std::printf("movlark-convert %s\n", MOVLARK_VERSION_STRING);
        return kExitConverted;
    case cli::Command::Action::UsageError:
        std::fprintf(stderr, "movlark-convert: %s\nTry 'movlark-convert --help' for more information.\n",
                     command.error.c_str());
        return kExitUsage;
    case cli::Command::Action::Convert:
        break;
    }

    if (FAILED(CoInitialize(nullptr))) {
        std::fprintf(stderr, "movlark-convert: %s\n", engine_texts::kGraphNotCreated);
        return kExitFailed;
    }

    Console console(isatty(STDERR_FILENO) == 1);
    cli::Batch batch(cli::PlanJobs(command.options), command.options.jobs);
    const cli::BatchReport report = batch.Run(
        [&](const cli::PlannedJob& job, const cli::JobOutcome& outcome) { console.JobEnded(job, outcome); },
        console.ShowsProgress()
            ? cli::Batch::ProgressHandler(
                  [&](const std::vector<cli::RunningJob>& running) { console.Progress(running); })
            : cli::Batch::ProgressHandler());
    console.ClearProgress();
    CoUninitialize();

    if (report.interruptSignal != 0) {
        // Ended by the signal, so that a calling shell loop stops too.
        std::signal(report.interruptSignal, SIG_DFL);
        sigset_t set;
        sigemptyset(&set);
        sigaddset(&set, report.interruptSignal);
        pthread_sigmask(SIG_UNBLOCK, &set, nullptr);
        std::raise(report.interruptSignal);
    }
    return report.anyFailed ? kExitFailed : kExitConverted;
}
