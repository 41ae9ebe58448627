// Progress for scripts, as ffmpeg's -progress writes it: blocks of
// key=value lines, each ended by "progress=continue", the last by
// "progress=end".
#pragma once

#include "tools/movlark-convert/batch.h"

#include <cstdio>
#include <memory>
#include <string>
#include <vector>

namespace cli {

class ProgressFile {
public:
    // `target` is a file name (created or emptied), "-" for standard output
    // or "fd:N" for a descriptor the caller opened. Null with `error` set
    // when it cannot be written.
    static std::unique_ptr<ProgressFile> Open(const std::string& target, std::string& error);
    ~ProgressFile();
    ProgressFile(const ProgressFile&) = delete;
    ProgressFile& operator=(const ProgressFile&) = delete;

    // A block for each running job.
    void Running(const std::vector<RunningJob>& jobs);
    // A block for a job that has ended.
    void Ended(const PlannedJob& job, const JobOutcome& outcome);
    // The run's last block.
    void Finished(const BatchReport& report, double seconds);

private:
    ProgressFile(std::FILE* file, bool owned) : m_file(file), m_owned(owned) {}
    void Line(const std::string& key, const std::string& value);
    void EndBlock(const char* state);

    std::FILE* m_file;
    bool m_owned;
};

}  // namespace cli
