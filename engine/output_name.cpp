/*
 * Swaps a path's extension for .rvf by text alone, without touching the disk.
 */
#include "engine/output_name.h"

namespace engine {

std::string DerivedOutputPath(const std::string& inputPath)
{
    const size_t slash = inputPath.rfind('/');
    const size_t nameStart = slash == std::string::npos ? 0 : slash + 1;
    const size_t dot = inputPath.rfind('.');
    // For "/a.b/clip" dot is 2 and nameStart 5, so the folder's dot is passed over.
    if (dot != std::string::npos && dot > nameStart)
        return inputPath.substr(0, dot) + ".rvf";
    return inputPath + ".rvf";
}

}  // namespace engine
