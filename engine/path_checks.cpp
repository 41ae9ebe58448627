#include "engine/path_checks.h"

#include <sys/stat.h>

namespace engine {

namespace {

bool Exists(const std::string& path, struct stat* info)
{
    return ::stat(path.c_str(), info) == 0;
}

}  // namespace

FailureCode CheckJobPaths(const std::string& inputPath, const std::string& outputPath)
{
    struct stat input {};
    if (!Exists(inputPath, &input))
        return FailureCode::InputMissing;

    // Only existence counts: a directory part that is a file passes here and
    // the writer reports it when it cannot open its output.
    size_t slash = outputPath.rfind('/');
    if (slash == std::string::npos)
        return FailureCode::OutputDirectory;
    struct stat directory {};
    if (!Exists(outputPath.substr(0, slash), &directory))
        return FailureCode::OutputDirectory;

    // The same device and inode is the same file whatever the spelling; the
    // finished output would be put in place over it.
    struct stat output {};
    if (!Exists(outputPath, &output))
        return FailureCode::None;
    if (output.st_dev == input.st_dev && output.st_ino == input.st_ino)
        return FailureCode::OutputIsInput;
    // The finished file is renamed over whatever the name holds: a device
    // or a pipe would be gone (as root, /dev/null too), replaced by a file.
    // A folder is left to the writer, which cannot open it as its output.
    if (!S_ISREG(output.st_mode) && !S_ISDIR(output.st_mode))
        return FailureCode::OutputNotAFile;
    return FailureCode::None;
}

}  // namespace engine
