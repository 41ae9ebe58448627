#include "engine/path_checks.h"

#include "rvf/file_io.h"
#include "rvf/writer.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

namespace engine {

namespace {

bool Exists(const std::string& path, struct stat* info)
{
    return ::stat(path.c_str(), info) == 0;
}

// Empty for a file the source can open and read.
std::string InputProblem(const std::string& path, const struct stat& info)
{
    const std::string quoted = "\"" + path + "\"";
    if (S_ISDIR(info.st_mode))
        return quoted + " is a folder.";
    if (S_ISFIFO(info.st_mode))
        return quoted + " is a pipe, not a file.";
    if (S_ISCHR(info.st_mode) || S_ISBLK(info.st_mode))
        return quoted + " is a device, not a file.";
    if (S_ISSOCK(info.st_mode))
        return quoted + " is a socket, not a file.";
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOCTTY);
    if (fd < 0)
        return rvf::DescribeFileError("Could not read", path, errno);
    ::close(fd);
    return {};
}

}  // namespace

std::string PathCheck::Comment() const
{
    std::string comment = FailureMessage(failure);
    if (!reason.empty())
        comment += " " + reason;
    return comment;
}

PathCheck CheckJobPaths(const std::string& inputPath, const std::string& outputPath)
{
    struct stat input {};
    if (!Exists(inputPath, &input))
        return {FailureCode::InputMissing, {}};

    // Only existence counts here; a directory part that is a file is told
    // below, with the reason.
    size_t slash = outputPath.rfind('/');
    if (slash == std::string::npos)
        return {FailureCode::OutputDirectory, {}};
    struct stat directory {};
    if (!Exists(outputPath.substr(0, slash), &directory))
        return {FailureCode::OutputDirectory, {}};

    // The same device and inode is the same file whatever the spelling; the
    // finished output would be put in place over it.
    struct stat output {};
    const bool outputExists = Exists(outputPath, &output);
    if (outputExists && output.st_dev == input.st_dev && output.st_ino == input.st_ino)
        return {FailureCode::OutputIsInput, {}};
    // The finished file is renamed over whatever the name holds: a device
    // or a pipe would be gone (as root, /dev/null too), replaced by a file.
    if (outputExists && !S_ISREG(output.st_mode) && !S_ISDIR(output.st_mode))
        return {FailureCode::OutputNotAFile, {}};

    // In the order in which the graph would meet them: the source first,
    // the writer when it starts.
    if (std::string problem = InputProblem(inputPath, input); !problem.empty())
        return {FailureCode::SourceAdd, std::move(problem)};
    if (const rvf::Status target = rvf::Writer::CheckTarget(outputPath); !target)
        return {FailureCode::Run, target.message};
    return {};
}

}  // namespace engine
