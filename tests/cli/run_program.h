// Runs a program as a shell would and collects what it did.
#pragma once

#include <string>
#include <sys/types.h>
#include <vector>

namespace testing_cli {

struct ProgramRun {
    int exitCode = -1;     // -1 when ended by a signal
    int endSignal = 0;     // the signal that ended it, or 0
    std::string out;
    std::string err;
};

// Starts `program` with `args` in `directory`; stdout and stderr go to
// temporary files, or stdout to a pipe nobody reads when `stdoutClosed`.
// `environment` (NAME=VALUE entries) goes on top of this process's own.
class Program {
public:
    Program(const std::string& program, const std::vector<std::string>& args, const std::string& directory,
            bool stdoutClosed = false, const std::vector<std::string>& environment = {});
    ~Program();
    pid_t Pid() const { return m_pid; }
    ProgramRun Wait();

private:
    pid_t m_pid = -1;
    std::string m_outPath;
    std::string m_errPath;
};

ProgramRun RunProgram(const std::string& program, const std::vector<std::string>& args,
                      const std::string& directory);

}  // namespace testing_cli
