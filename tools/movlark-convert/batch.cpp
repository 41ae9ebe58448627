#include "tools/movlark-convert/batch.h"

#include "rvf/unfinished_files.h"

#include <pthread.h>
#include <signal.h>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <deque>
#include <memory>
#include <mutex>
#include <thread>

namespace cli {

namespace {

// SIGUSR1 only wakes the calling thread when a job has ended.
constexpr int kWakeSignal = SIGUSR1;
constexpr long kProgressIntervalMs = 250;

sigset_t RunSignals()
{
    sigset_t set;
    sigemptyset(&set);
    sigaddset(&set, SIGINT);
    sigaddset(&set, SIGTERM);
    sigaddset(&set, SIGHUP);
    sigaddset(&set, kWakeSignal);
    return set;
}

struct Worker {
    JobProgress progress;
    std::atomic<size_t> job{0};  // index of the job it runs, valid while progress.running
};

struct Ended {
    size_t job;
    JobOutcome outcome;
};

int64_t NowNs()
{
    return std::chrono::duration_cast<std::chrono::nanoseconds>(
               std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

// One run of a batch: the workers' threads and what they hand the calling
// thread.
class BatchRun {
public:
    BatchRun(const std::vector<PlannedJob>& jobs, const Batch::EndedHandler& ended,
             const Batch::ProgressHandler& progress)
        : m_jobs(jobs), m_endedHandler(ended), m_progressHandler(progress), m_reported(jobs.size(), false)
    {
    }

    BatchReport Run(int atOnce)
    {
        StartWorkers(std::min<size_t>(m_jobs.size(), static_cast<size_t>(atOnce)));
        while (DeliverEnded()) {
            ShowProgress();
            AwaitWakeOrSignal();
        }
        for (std::thread& thread : m_threads)
            thread.join();
        ReportNotStarted();
        return m_report;
    }

private:
    void StartWorkers(size_t count)
    {
        m_workersLeft.store(static_cast<int>(count));
        for (size_t w = 0; w < count; ++w) {
            m_workers.push_back(std::make_unique<Worker>());
            Worker* worker = m_workers.back().get();
            m_threads.emplace_back([this, worker] { WorkOn(*worker); });
        }
    }

    // A worker's thread: takes the next job until none is left or the run
    // is cancelled.
    void WorkOn(Worker& worker)
    {
        for (;;) {
            const size_t index = m_next.fetch_add(1);
            if (index >= m_jobs.size() || m_cancel.load())
                break;
            const PlannedJob& job = m_jobs[index];
            worker.job.store(index);
            JobOutcome outcome;
            if (job.refusal.empty())
                outcome = ConvertOne(job.request, worker.progress, m_cancel);
            else
                outcome.comment = job.refusal;
            {
                std::lock_guard lock(m_endedMutex);
                m_ended.push_back({index, std::move(outcome)});
            }
            pthread_kill(m_caller, kWakeSignal);
        }
        m_workersLeft.fetch_sub(1);
        pthread_kill(m_caller, kWakeSignal);
    }

    // Hands every job ended since the last call to the handler; false once
    // every worker is done and nothing is left to hand.
    bool DeliverEnded()
    {
        for (;;) {
            std::deque<Ended> ended;
            {
                std::lock_guard lock(m_endedMutex);
                ended.swap(m_ended);
            }
            for (const Ended& e : ended)
                Report(e.job, e.outcome);
            if (m_workersLeft.load() != 0)
                return true;
            std::lock_guard lock(m_endedMutex);
            if (m_ended.empty())
                return false;
        }
    }

    void Report(size_t job, const JobOutcome& outcome)
    {
        m_reported[job] = true;
        if (outcome.skipped)
            ++m_report.skipped;
        else if (outcome.failed)
            ++m_report.failed;
        else
            ++m_report.converted;
        m_report.anyFailed |= outcome.failed;
        m_endedHandler(m_jobs[job], outcome);
    }

    void ShowProgress()
    {
        if (!m_progressHandler)
            return;
        std::vector<RunningJob> running;
        const int64_t now = NowNs();
        for (const auto& worker : m_workers) {
            if (!worker->progress.running.load())
                continue;
            const PlannedJob& planned = m_jobs[worker->job.load()];
            RunningJob job;
            job.name = planned.shownInput;
            job.number = planned.number;
            job.count = planned.count;
            job.framesDone = worker->progress.framesDone.load();
            job.framesTotal = worker->progress.framesTotal.load();
            job.secondsTotal = worker->progress.secondsTotal.load();
            job.secondsRunning = (now - worker->progress.startedNs.load()) / 1e9;
            running.push_back(std::move(job));
        }
        m_progressHandler(running);
    }

    void AwaitWakeOrSignal()
    {
        const sigset_t signals = RunSignals();
        timespec wait{0, kProgressIntervalMs * 1000000L};
        const int signal = sigtimedwait(&signals, nullptr, &wait);
        if (signal == SIGINT || signal == SIGTERM || signal == SIGHUP)
            Interrupt(signal);
    }

    void Interrupt(int signal)
    {
        if (m_report.interruptSignal != 0) {
            // Asked twice: the user no longer waits for a clean end, but the
            // running jobs' unfinished files still go; the outputs they
            // would have replaced stay as they are.
            rvf::unfinished::RemoveAllBeforeExit();
            const sigset_t signals = RunSignals();
            ::signal(signal, SIG_DFL);
            pthread_sigmask(SIG_UNBLOCK, &signals, nullptr);
            raise(signal);
        }
        m_report.interruptSignal = signal;
        m_cancel.store(true);
    }

    // After an interrupt: a line for each job no worker started, so that a
    // script learns which inputs are still to do.
    void ReportNotStarted()
    {
        for (size_t job = 0; job < m_jobs.size(); ++job) {
            if (m_reported[job])
                continue;
            JobOutcome outcome;
            outcome.comment = kNotConvertedComment;
            m_reported[job] = true;
            ++m_report.notConverted;
            m_report.anyFailed = true;
            m_endedHandler(m_jobs[job], outcome);
        }
    }

    const std::vector<PlannedJob>& m_jobs;
    const Batch::EndedHandler& m_endedHandler;
    const Batch::ProgressHandler& m_progressHandler;
    const pthread_t m_caller = pthread_self();
    std::atomic<size_t> m_next{0};
    std::atomic<bool> m_cancel{false};
    std::atomic<int> m_workersLeft{0};
    std::mutex m_endedMutex;
    std::deque<Ended> m_ended;
    std::vector<std::unique_ptr<Worker>> m_workers;
    std::vector<std::thread> m_threads;
    std::vector<bool> m_reported;
    BatchReport m_report;
};

}  // namespace

void BlockRunSignals()
{
    const sigset_t set = RunSignals();
    pthread_sigmask(SIG_BLOCK, &set, nullptr);
}

Batch::Batch(std::vector<PlannedJob> jobs, int atOnce) : m_jobs(std::move(jobs)), m_atOnce(atOnce < 1 ? 1 : atOnce) {}

BatchReport Batch::Run(const EndedHandler& ended, const ProgressHandler& progress)
{
    return BatchRun(m_jobs, ended, progress).Run(m_atOnce);
}

}  // namespace cli
