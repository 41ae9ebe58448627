/*
 * Starts a program directly with posix_spawnp and blocks until it ends, with its two output
 * streams redirected into temporary files on request. The parent reads those files only after
 * waitpid, through the descriptors it gave the child as 1 and 2. ReadBack closes them, also when
 * the start failed.
 */
#include "run_program.h"

#include <filesystem>
#include <spawn.h>
#include <stdlib.h>
#include <sys/wait.h>
#include <unistd.h>

extern char** environ;

namespace movlark_test {
namespace {

// An unnamed file for one of the program's outputs, or -1.
int CaptureFile()
{
    // mkstemp writes the final name over the six X characters, so it needs a writable string.
    std::string name = (std::filesystem::temp_directory_path() / "movlark-run-XXXXXX").string();
    const int fd = ::mkstemp(name.data());
    // The name goes at once; the data lives until the last descriptor closes.
    if (fd >= 0)
        ::unlink(name.c_str());
    return fd;
}

// Closes the descriptor it is given; -1 leaves the string untouched. The child's duplicate shares
// the file offset, which therefore stands after the output and must return to 0.
void ReadBack(int fd, std::string* into)
{
    if (fd < 0)
        return;
    into->clear();
    ::lseek(fd, 0, SEEK_SET);
    char buffer[65536];
    ssize_t n;
    while ((n = ::read(fd, buffer, sizeof buffer)) > 0)
        into->append(buffer, static_cast<size_t>(n));
    ::close(fd);
}

}  // namespace

int RunProgram(const std::vector<std::string>& argv, std::string* output, std::string* errors)
{
    if (argv.empty())
        return -1;
    std::vector<char*> args;
    for (const std::string& arg : argv)
        args.push_back(const_cast<char*>(arg.c_str()));
    args.push_back(nullptr);

    // Captured output goes to files, read once the program has ended: no
    // pipe can fill up and stall it.
    const int outFd = output ? CaptureFile() : -1;
    const int errFd = errors ? CaptureFile() : -1;
    if ((output && outFd < 0) || (errors && errFd < 0)) {
        if (outFd >= 0)
            ::close(outFd);
        if (errFd >= 0)
            ::close(errFd);
        return -1;
    }
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    if (outFd >= 0)
        posix_spawn_file_actions_adddup2(&actions, outFd, 1);
    if (errFd >= 0)
        posix_spawn_file_actions_adddup2(&actions, errFd, 2);
    pid_t pid = 0;
    const int spawned = posix_spawnp(&pid, args[0], &actions, nullptr, args.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    int status = 0;
    const bool waited = spawned == 0 && ::waitpid(pid, &status, 0) == pid;
    ReadBack(outFd, output);
    ReadBack(errFd, errors);
    if (!waited)
        return -1;
    // A program that exits with 3 gives 3; one ended by a signal gives -1.
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

}  // namespace movlark_test
