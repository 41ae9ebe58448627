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
    if (Exists(outputPath, &output) && output.st_dev == input.st_dev && output.st_ino == input.st_ino)
        return FailureCode::OutputIsInput;
    return FailureCode::None;
}

}  // namespace engine
