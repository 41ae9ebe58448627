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

}  // namespace

void BlockRunSignals()
{
    const sigset_t set = RunSignals();
    pthread_sigmask(SIG_BLOCK, &set, nullptr);
}

Batch::Batch(std::vector<PlannedJob> jobs, int atOnce) : m_jobs(std::move(jobs)), m_atOnce(atOnce < 1 ? 1 : atOnce) {}

BatchReport Batch::Run(const EndedHandler& ended, const ProgressHandler& progress)
{
    BatchReport report;
    const pthread_t caller = pthread_self();
    std::atomic<size_t> next{0};
    std::atomic<bool> cancel{false};
    std::atomic<int> workersLeft{0};
    std::mutex endedMutex;
    std::deque<Ended> endedJobs;

    const size_t count = std::min<size_t>(m_jobs.size(), static_cast<size_t>(m_atOnce));
    std::vector<std::unique_ptr<Worker>> workers;
    std::vector<std::thread> threads;
    workersLeft.store(static_cast<int>(count));
    for (size_t w = 0; w < count; ++w) {
        workers.push_back(std::make_unique<Worker>());
        Worker* worker = workers.back().get();
        threads.emplace_back([&, worker] {
            for (;;) {
                const size_t index = next.fetch_add(1);
                if (index >= m_jobs.size() || cancel.load())
                    break;
                const PlannedJob& job = m_jobs[index];
                worker->job.store(index);
                JobOutcome outcome;
                if (job.refusal.empty()) {
                    outcome = ConvertOne(job.request, worker->progress, cancel);
                } else {
                    outcome.comment = job.refusal;
                }
                {
                    std::lock_guard lock(endedMutex);
                    endedJobs.push_back({index, std::move(outcome)});
                }
                pthread_kill(caller, kWakeSignal);
            }
            workersLeft.fetch_sub(1);
            pthread_kill(caller, kWakeSignal);
        });
    }

    const sigset_t signals = RunSignals();
    for (;;) {
        std::deque<Ended> batch;
        {
            std::lock_guard lock(endedMutex);
            batch.swap(endedJobs);
        }
        for (const Ended& e : batch) {
            report.anyFailed |= e.outcome.failed;
            ended(m_jobs[e.job], e.outcome);
        }
        if (workersLeft.load() == 0) {
            std::lock_guard lock(endedMutex);
            if (endedJobs.empty())
                break;
            continue;
        }
        if (progress) {
            std::vector<RunningJob> running;
            const int64_t now = NowNs();
            for (const auto& worker : workers) {
                if (!worker->progress.running.load())
                    continue;
                RunningJob job;
                job.name = m_jobs[worker->job.load()].shownInput;
                job.framesDone = worker->progress.framesDone.load();
                job.framesTotal = worker->progress.framesTotal.load();
                job.secondsRunning = (now - worker->progress.startedNs.load()) / 1e9;
                running.push_back(std::move(job));
            }
            progress(running);
        }
        timespec wait{0, kProgressIntervalMs * 1000000L};
        const int signal = sigtimedwait(&signals, nullptr, &wait);
        if (signal == SIGINT || signal == SIGTERM || signal == SIGHUP) {
            if (report.interruptSignal != 0) {
                // Asked twice: the user no longer waits for a clean end,
                // but the running jobs' unfinished files still go; the
                // outputs they would have replaced stay as they are.
                rvf::unfinished::RemoveAllBeforeExit();
                ::signal(signal, SIG_DFL);
                pthread_sigmask(SIG_UNBLOCK, &signals, nullptr);
                raise(signal);
            }
            report.interruptSignal = signal;
            cancel.store(true);
        }
    }
    for (std::thread& thread : threads)
        thread.join();
    return report;
}

}  // namespace cli
