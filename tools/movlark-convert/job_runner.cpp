#include "tools/movlark-convert/job_runner.h"

#include "engine/engine_texts.h"
#include "engine/frame_rate.h"
#include "engine/job_outcome.h"
#include "engine/path_checks.h"

#include <sys/stat.h>

#include <algorithm>
#include <chrono>
#include <cstdio>

namespace cli {

namespace {

// How long one wait for the graph's next event lasts: the bound on how late
// a cancel is seen and how stale the progress gets.
constexpr long kEventWaitMs = 100;

constexpr char kOutputExistsComment[] = "Output file exists; use -f to replace it.";
constexpr char kSkippedComment[] = "Output file exists; skipped.";

// The end of a job whose output is there already: a skip with -n, else a failure.
JobOutcome OutputExists(const JobRequest& request)
{
    JobOutcome outcome;
    outcome.skipped = request.skipExisting;
    outcome.failed = !request.skipExisting;
    outcome.comment = request.skipExisting ? kSkippedComment : kOutputExistsComment;
    return outcome;
}

std::string PartBeyondEnd(const JobRequest& request, const engine::JobStart& start)
{
    char text[160];
    std::snprintf(text, sizeof text, "The start (%.3f s) lies beyond the end of the input (%.3f s).",
                  static_cast<double>(request.settings.partStartNs) / 1e9, static_cast<double>(start.inputNs) / 1e9);
    return text;
}

// The length in seconds of what the job converts, for a speed against real
// time.
double SecondsTotal(engine::FilterGraph& graph, const engine::JobSettings& settings)
{
    LONGLONG units = 0;
    const bool known = SUCCEEDED(graph.seeking->SetTimeFormat(&TIME_FORMAT_MEDIA_TIME)) &&
                       SUCCEEDED(graph.seeking->GetDuration(&units));
    graph.seeking->SetTimeFormat(&TIME_FORMAT_FRAME);
    if (!known || units <= 0)
        return 0.0;
    double seconds = static_cast<double>(units) / 1e7 - static_cast<double>(settings.partStartNs) / 1e9;
    if (settings.partLengthNs > 0)
        seconds = std::min(seconds, static_cast<double>(settings.partLengthNs) / 1e9);
    return std::max(seconds, 0.0);
}

bool SomethingAt(const std::string& path)
{
    struct stat info {};
    return ::lstat(path.c_str(), &info) == 0;
}

// Waits for the graph to end; returns what to append to the comment.
JobOutcome WaitForEnd(engine::FilterGraph& graph, const engine::JobStart& start, int64_t stallLimitMs,
                      JobProgress& progress, const std::atomic<bool>& cancel)
{
    JobOutcome outcome;
    // Nothing pauses a job here: its running time is the time since it started.
    const auto started = std::chrono::steady_clock::now();
    engine::StallWatchdog watchdog(stallLimitMs);
    for (;;) {
        if (cancel.load()) {
            outcome.comment = engine_texts::kCanceledComment;
            return outcome;
        }
        long code = 0;
        LONG_PTR param1 = 0;
        LONG_PTR param2 = 0;
        const HRESULT got = graph.event->GetEvent(&code, &param1, &param2, kEventWaitMs);
        if (SUCCEEDED(got)) {
            std::string error;
            if (code == EC_ERRORABORT)
                error = param2 ? reinterpret_cast<const char*>(param2) : "unknown error";
            graph.event->FreeEventParams(code, param1, param2);
            if (code == EC_COMPLETE) {
                outcome.failed = false;
                outcome.comment = engine_texts::kConvertedComment +
                                  engine::LossNote(start.lengths, engine::ReadWritten(graph.builder.Get()));
                return outcome;
            }
            if (code == EC_ERRORABORT) {
                outcome.comment = engine_texts::kStreamFailedComment + error;
                return outcome;
            }
        }
        LONGLONG position = 0;
        if (FAILED(graph.seeking->GetCurrentPosition(&position)))
            continue;
        progress.framesDone.store(position);
        const auto runningMs =
            std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - started).count();
        if (engine::Stalled(watchdog, runningMs, graph.builder.Get(), position)) {
            outcome.comment =
                engine_texts::kStreamFailedComment + engine::StalledReason(graph.builder.Get(), graph.seeking.Get());
            return outcome;
        }
    }
}

}  // namespace

JobOutcome ConvertOne(const JobRequest& request, JobProgress& progress, const std::atomic<bool>& cancel)
{
    JobOutcome outcome;
    // The recipe's own path checks come first, so that an output naming its
    // input is reported as that and not as a file that exists.
    // An output that is a folder is told as that, not sent to -f.
    if (const engine::PathCheck paths = engine::CheckJobPaths(request.settings.inputPath, request.settings.outputPath);
        !paths.Passed()) {
        outcome.comment = paths.Comment();
        return outcome;
    }
    if (!request.settings.replaceOutput && SomethingAt(request.settings.outputPath))
        return OutputExists(request);

    engine::FilterGraph graph;
    if (FAILED(engine::CreateFilterGraph(graph, nullptr, 0))) {
        outcome.comment = engine_texts::kGraphNotCreated;
        return outcome;
    }
    const engine::JobStart start =
        engine::StartJobGraph(graph, request.settings, engine::LocaleDecimalSeparator());
    if (!start.Running()) {
        outcome.comment = start.partBeyondEnd ? PartBeyondEnd(request, start) : start.comment;
        return outcome;
    }

    progress.framesDone.store(0);
    progress.framesTotal.store(start.durationFrames);
    progress.secondsTotal.store(SecondsTotal(graph, request.settings));
    progress.startedNs.store(std::chrono::duration_cast<std::chrono::nanoseconds>(
        std::chrono::steady_clock::now().time_since_epoch()).count());
    progress.running.store(true);

    JobOutcome end = WaitForEnd(graph, start, request.stallLimitMs, progress, cancel);
    const bool streamFailed = end.failed && end.comment != engine_texts::kCanceledComment;
    // Stopping before the release lets the writer give up an unfinished file
    // rather than have it cut off under a running stream.
    graph.control->Stop();
    graph.Release();
    progress.running.store(false);

    // Without -f the writer puts its file in place only where the name is
    // still free, and a failed job leaves nothing there: a file at the
    // output now came from elsewhere while this one ran, and is why it
    // failed. The user gets the same word as for one there from the start.
    if (streamFailed && !request.settings.replaceOutput && SomethingAt(request.settings.outputPath))
        end = OutputExists(request);
    end.comment = start.comment + end.comment;
    return end;
}

}  // namespace cli
