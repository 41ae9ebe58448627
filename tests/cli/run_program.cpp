/*
 * Starts a child process with its output captured in two temporary files and reads them back once
 * the child has ended. The constructor spawns, Wait reaps the child and fills a ProgramRun, and
 * the destructor kills a child nobody waited for before it removes the files. Since the capture
 * goes to files, a child with much output does not block for want of a reader.
 */
#include "tests/cli/run_program.h"

#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <fstream>
#include <sstream>
#include <stdexcept>

extern char** environ;

namespace testing_cli {

namespace {

// A file that is empty or cannot be opened gives an empty string.
std::string ReadAll(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

// This process's environment with `changes` put in, each replacing an entry
// of the same name.
std::vector<std::string> EnvironmentWith(const std::vector<std::string>& changes)
{
    std::vector<std::string> entries;
    for (char** entry = environ; *entry; ++entry) {
        const std::string text = *entry;
        // The name keeps its '=', so a change to PATH replaces PATH=/bin but leaves PATHEXT=x
        // alone.
        const std::string name = text.substr(0, text.find('=') + 1);
        bool replaced = false;
        for (const std::string& change : changes)
            replaced |= change.compare(0, name.size(), name) == 0;
        if (!replaced)
            entries.push_back(text);
    }
    entries.insert(entries.end(), changes.begin(), changes.end());
    return entries;
}

}  // namespace

Program::Program(const std::string& program, const std::vector<std::string>& args, const std::string& directory,
                 bool stdoutClosed, const std::vector<std::string>& environment)
{
    char outTemplate[] = "/tmp/movlark-cli-out-XXXXXX";
    char errTemplate[] = "/tmp/movlark-cli-err-XXXXXX";
    const int outFd = mkstemp(outTemplate);
    const int errFd = mkstemp(errTemplate);
    if (outFd < 0 || errFd < 0)
        throw std::runtime_error("no temporary files");
    m_outPath = outTemplate;
    m_errPath = errTemplate;

    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
    int unread[2] = {-1, -1};
    if (stdoutClosed) {
        if (pipe(unread) != 0)
            throw std::runtime_error("no pipe");
        // With the read end closed before the child starts, its writes to stdout meet a broken
        // pipe: SIGPIPE, or EPIPE where that signal is ignored.
        close(unread[0]);
        posix_spawn_file_actions_adddup2(&actions, unread[1], 1);
    } else {
        posix_spawn_file_actions_adddup2(&actions, outFd, 1);
    }
    posix_spawn_file_actions_adddup2(&actions, errFd, 2);
    posix_spawn_file_actions_addchdir_np(&actions, directory.c_str());

    std::vector<char*> argv;
    argv.push_back(const_cast<char*>(program.c_str()));
    for (const std::string& a : args)
        argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);
    // envp points into these strings, so they have to outlive the posix_spawn call.
    std::vector<std::string> entries = EnvironmentWith(environment);
    std::vector<char*> envp;
    for (std::string& entry : entries)
        envp.push_back(entry.data());
    envp.push_back(nullptr);
    const int spawned = posix_spawn(&m_pid, program.c_str(), &actions, nullptr, argv.data(), envp.data());
    posix_spawn_file_actions_destroy(&actions);
    close(outFd);
    close(errFd);
    if (unread[1] >= 0)
        close(unread[1]);
    if (spawned != 0)
        throw std::runtime_error("cannot start " + program);
}

Program::~Program()
{
    // Skipped after Wait, which leaves the pid at -1. The killed child is still waited for, so
    // that no zombie stays behind.
    if (m_pid > 0) {
        kill(m_pid, SIGKILL);
        waitpid(m_pid, nullptr, 0);
    }
    unlink(m_outPath.c_str());
    unlink(m_errPath.c_str());
}

ProgramRun Program::Wait()
{
    ProgramRun run;
    int status = 0;
    waitpid(m_pid, &status, 0);
    // Keeps the destructor from signalling a pid that the system may have given to another process
    // by then. Wait is therefore good for one call per object.
    m_pid = -1;
    if (WIFEXITED(status))
        run.exitCode = WEXITSTATUS(status);
    if (WIFSIGNALED(status))
        run.endSignal = WTERMSIG(status);
    run.out = ReadAll(m_outPath);
    run.err = ReadAll(m_errPath);
    return run;
}

ProgramRun RunProgram(const std::string& program, const std::vector<std::string>& args,
                      const std::string& directory)
{
    return Program(program, args, directory).Wait();
}

}  // namespace testing_cli
