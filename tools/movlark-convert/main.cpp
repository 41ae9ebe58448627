// movlark-convert: the window's conversions from a shell.
#include "platform/com/com.h"
#include "engine/engine_texts.h"
#include "gst/decoding_plan.h"
#include "platform/malloc_arenas.h"
#include "tools/movlark-convert/batch.h"
#include "tools/movlark-convert/cli_options.h"
#include "tools/movlark-convert/job_plan.h"
#include "tools/movlark-convert/progress_file.h"
#include "tools/movlark-convert/run_summary.h"

#include <sys/ioctl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <clocale>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#ifndef MOVLARK_VERSION_STRING
#define MOVLARK_VERSION_STRING "unknown"
#endif

namespace {

// 0 also answers --help and --version, 1 covers a failed start of COM too, and 2 means nothing was
// converted.
constexpr int kExitConverted = 0;
constexpr int kExitFailed = 1;
constexpr int kExitUsage = 2;

// Asks stderr, where the progress is drawn. One column stays free so that the line doesn't wrap,
// as "\r" goes back only to the start of the last row: 80 columns give 79. A reported width of 0
// must not reach the subtraction, which would turn into a huge size_t.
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

int UsageError(const std::string& message)
{
    std::fprintf(stderr, "movlark-convert: %s\nTry 'movlark-convert --help' for more information.\n",
                 message.c_str());
    return kExitUsage;
}

// Splits the run's output: one report line per job goes to stdout, the redrawn progress line and
// the summary to stderr, so a redirected stdout holds the report alone. The progress file, if
// there is one, is told of the same events.
class Console {
public:
    Console(bool showProgress, std::unique_ptr<cli::ProgressFile> progressFile)
        : m_showProgress(showProgress), m_progressFile(std::move(progressFile))
    {
    }

    void JobEnded(const cli::PlannedJob& job, const cli::JobOutcome& outcome)
    {
        // Both streams may be the same terminal, where the report would otherwise run on from the
        // progress line.
        ClearProgress();
        std::printf("%s%s -> %s: %s\n", cli::Counter(job.number, job.count).c_str(), OneLine(job.shownInput).c_str(),
                    OneLine(job.shownOutput).c_str(), OneLine(outcome.comment).c_str());
        // A piped stdout is buffered in full; the flush lets its reader see each job as it ends.
        std::fflush(stdout);
        if (m_progressFile)
            m_progressFile->Ended(job, outcome);
    }

    void Progress(const std::vector<cli::RunningJob>& running)
    {
        // Comes before the check below, so the file is kept up to date even when stderr is no
        // terminal.
        if (m_progressFile)
            m_progressFile->Running(running);
        if (!m_showProgress)
            return;
        const std::string line = cli::FormatProgress(running, TerminalWidth());
        // The escape erases what a longer earlier line left behind, and without a line break the
        // next draw lands on the same row.
        std::fprintf(stderr, "\r%s\033[K", line.c_str());
        std::fflush(stderr);
        m_drawn = true;
    }

    void Finished(const cli::BatchReport& report, double seconds, size_t inputs)
    {
        ClearProgress();
        if (m_progressFile)
            m_progressFile->Finished(report, seconds);
        // With a single input, its report line has already said it all.
        if (inputs > 1)
            std::fprintf(stderr, "%s\n", cli::FormatSummary(report, seconds).c_str());
    }

    bool WantsProgress() const { return m_showProgress || m_progressFile; }

private:
    void ClearProgress()
    {
        // Keeps escape sequences out of a stderr that is no terminal, as m_drawn turns true only
        // after a draw.
        if (!m_drawn)
            return;
        std::fputs("\r\033[K", stderr);
        std::fflush(stderr);
        m_drawn = false;
    }

    bool m_showProgress;
    std::unique_ptr<cli::ProgressFile> m_progressFile;
    bool m_drawn = false;
};

}  // namespace

int main(int argc, char** argv)
{
    // Done before anything can start a thread, since a new thread inherits the signal mask of the
    // one that creates it.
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
        return UsageError(command.error);
    case cli::Command::Action::Convert:
        break;
    }
    const cli::Options& options = command.options;

    // The folder has to exist already. Checked here, a mistyped one ends the run once with a usage
    // error instead of failing in every job; a link to a folder passes, as stat follows it.
    if (!options.outputDir.empty()) {
        struct stat info {};
        if (::stat(options.outputDir.c_str(), &info) != 0)
            return UsageError("-O '" + options.outputDir + "': " + std::strerror(errno));
        if (!S_ISDIR(info.st_mode))
            return UsageError("-O '" + options.outputDir + "': " + std::strerror(ENOTDIR));
    }
    std::unique_ptr<cli::ProgressFile> progressFile;
    if (!options.progressTarget.empty()) {
        std::string error;
        progressFile = cli::ProgressFile::Open(options.progressTarget, error);
        if (!progressFile)
            return UsageError("--progress " + error);
    }

    // The returns above need no CoUninitialize; from here on, a successful start has to reach the
    // one below.
    if (FAILED(CoInitialize(nullptr))) {
        std::fprintf(stderr, "movlark-convert: %s\n", engine_texts::kGraphNotCreated);
        return kExitFailed;
    }

    const auto started = std::chrono::steady_clock::now();
    Console console(isatty(STDERR_FILENO) == 1, std::move(progressFile));
    // The conversions that run at once share the CPUs: each one's decoders
    // start threads for its share only.
    const size_t atOnce = std::min<size_t>(static_cast<size_t>(options.jobs), options.inputs.size());
    gstmovlark::SetJobsAtOnce(static_cast<int>(atOnce));
    platform::KeepMallocArenasFew(static_cast<int>(atOnce));
    cli::Batch batch(cli::PlanJobs(options), options.jobs);
    const cli::BatchReport report = batch.Run(
        [&](const cli::PlannedJob& job, const cli::JobOutcome& outcome) { console.JobEnded(job, outcome); },
        console.WantsProgress()
            ? cli::Batch::ProgressHandler(
                  [&](const std::vector<cli::RunningJob>& running) { console.Progress(running); })
            : cli::Batch::ProgressHandler());
    console.Finished(report, std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count(),
                     options.inputs.size());
    // Has to come before the signal part, since raise ends the process there without further
    // cleanup.
    CoUninitialize();

    if (report.interruptSignal != 0) {
        // Ended by the signal, so that a calling shell loop stops too.
        std::fflush(nullptr);
        // The default action is restored before the unblock, because a signal still pending is
        // delivered as soon as it is unblocked. Death by signal runs no destructors and flushes no
        // streams, hence the fflush first. A shell sees 128 plus the signal number, 130 for
        // SIGINT.
        std::signal(report.interruptSignal, SIG_DFL);
        sigset_t set;
        sigemptyset(&set);
        sigaddset(&set, report.interruptSignal);
        pthread_sigmask(SIG_UNBLOCK, &set, nullptr);
        std::raise(report.interruptSignal);
    }
    return report.anyFailed ? kExitFailed : kExitConverted;
}
