/*
 * Writes the run's progress as blocks of key=value lines for another program to read. Open turns
 * the target text into a stream, or into an error text and null. Running, Ended and Finished build
 * their blocks with Line, and EndBlock closes each with a "progress" line and flushes it, so that
 * no finished block waits in the buffer. That line says "continue" until Finished writes "end".
 */
#include "tools/movlark-convert/progress_file.h"

#include "engine/engine_texts.h"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>

namespace cli {

namespace {

// A value keeps its block one line per key, whatever a file name holds.
std::string OneLine(std::string text)
{
    for (char& c : text)
        if (c == '\n' || c == '\r')
            c = ' ';
    return text;
}

std::string Number(double value, const char* format)
{
    char text[48];
    std::snprintf(text, sizeof text, format, value);
    return text;
}

// "fd:N" gives N; -1 for any other text.
int DescriptorOf(const std::string& target)
{
    // The upper limit leaves at most nine digits, so the sum below can't overflow an int.
    if (!target.starts_with("fd:") || target.size() == 3 || target.size() > 12)
        return -1;
    int fd = 0;
    for (size_t i = 3; i < target.size(); ++i) {
        if (target[i] < '0' || target[i] > '9')
            return -1;
        fd = fd * 10 + (target[i] - '0');
    }
    return fd;
}

// Skipped is tested first, since a skipped outcome has failed set to false and would read as
// converted. The cancel text is matched at the end only, because ConvertOne puts the start's
// comment in front of it.
const char* Result(const JobOutcome& outcome)
{
    if (outcome.skipped)
        return "skipped";
    if (!outcome.failed)
        return "converted";
    const bool interrupted = outcome.comment == kNotConvertedComment ||
                             outcome.comment.ends_with(engine_texts::kCanceledComment);
    return interrupted ? "interrupted" : "failed";
}

}  // namespace

std::unique_ptr<ProgressFile> ProgressFile::Open(const std::string& target, std::string& error)
{
    // stdout is shared with the job report, so it isn't owned: the destructor flushes it but
    // leaves it open.
    if (target == "-")
        return std::unique_ptr<ProgressFile>(new ProgressFile(stdout, false));
    if (target.starts_with("fd:")) {
        const int fd = DescriptorOf(target);
        // F_GETFL fails for a number that is not open, and the access mode then rules out one open
        // for reading only.
        const int flags = fd >= 0 ? ::fcntl(fd, F_GETFL) : -1;
        if (fd < 0 || flags < 0 || (flags & O_ACCMODE) == O_RDONLY) {
            error = "'" + target + "' is no descriptor open for writing";
            return nullptr;
        }
        // The stream gets a duplicate, so closing it leaves the descriptor the user passed open.
        std::FILE* file = ::fdopen(::dup(fd), "w");
        if (!file) {
            error = "'" + target + "': " + std::strerror(errno);
            return nullptr;
        }
        return std::unique_ptr<ProgressFile>(new ProgressFile(file, true));
    }
    // "w" empties an existing file, and "e" keeps the descriptor from programs started by exec.
    std::FILE* file = std::fopen(target.c_str(), "we");
    if (!file) {
        error = "'" + target + "': " + std::strerror(errno);
        return nullptr;
    }
    return std::unique_ptr<ProgressFile>(new ProgressFile(file, true));
}

ProgressFile::~ProgressFile()
{
    if (m_owned)
        std::fclose(m_file);
    else
        std::fflush(m_file);
}

void ProgressFile::Line(const std::string& key, const std::string& value)
{
    std::fprintf(m_file, "%s=%s\n", key.c_str(), OneLine(value).c_str());
}

void ProgressFile::EndBlock(const char* state)
{
    Line("progress", state);
    std::fflush(m_file);
}

void ProgressFile::Running(const std::vector<RunningJob>& jobs)
{
    for (const RunningJob& job : jobs) {
        // A total of 0 means the length is not known; percent, speed and eta then read N/A, while
        // fps needs only the running time.
        const bool lengthKnown = job.framesTotal > 0;
        const double fps = job.secondsRunning > 0 ? job.framesDone / job.secondsRunning : 0;
        Line("file", job.name);
        Line("file_number", std::to_string(job.number));
        Line("files", std::to_string(job.count));
        Line("frame", std::to_string(job.framesDone));
        Line("total", lengthKnown ? std::to_string(job.framesTotal) : "N/A");
        Line("percent", lengthKnown ? Number(100.0 * std::min(job.framesDone, job.framesTotal) / job.framesTotal, "%.1f")
                                    : "N/A");
        Line("fps", Number(fps, "%.1f"));
        // Against real time, as ffmpeg gives it: seconds of the input per second.
        const bool speedKnown = lengthKnown && job.secondsTotal > 0 && job.secondsRunning > 0;
        // For an input of 120 s, 750 of 3000 frames after 10 s are 30 s of input, a speed of 3.
        Line("speed", speedKnown ? Number(job.secondsTotal * job.framesDone / job.framesTotal / job.secondsRunning,
                                          "%.2fx")
                                 : "N/A");
        // In the same case 2250 frames are left at 75 per second, so 30 s remain. The max keeps a
        // position past the total from giving a negative time.
        Line("eta", lengthKnown && fps > 0
                        ? Number(std::max<int64_t>(0, job.framesTotal - job.framesDone) / fps, "%.1f")
                        : "N/A");
        EndBlock("continue");
    }
}

// Has the keys "output", "result" and "comment", which a running job's block lacks; "progress" is
// "continue" in both.
void ProgressFile::Ended(const PlannedJob& job, const JobOutcome& outcome)
{
    Line("file", job.shownInput);
    Line("file_number", std::to_string(job.number));
    Line("files", std::to_string(job.count));
    Line("output", job.shownOutput);
    Line("result", Result(outcome));
    Line("comment", outcome.comment);
    EndBlock("continue");
}

void ProgressFile::Finished(const BatchReport& report, double seconds)
{
    Line("converted", std::to_string(report.converted));
    Line("failed", std::to_string(report.failed));
    Line("skipped", std::to_string(report.skipped));
    Line("not_converted", std::to_string(report.notConverted));
    Line("elapsed", Number(seconds, "%.1f"));
    EndBlock("end");
}

}  // namespace cli
