/*
 * Works on the text alone: in "/a.b/clip" the dot at 2 lies before the name at 5, so nothing is
 * cut.
 */
#include "tools/movlark-convert/output_name.h"

namespace cli {

std::string DerivedOutputPath(const std::string& inputPath)
{
    const size_t nameStart = inputPath.rfind('/') == std::string::npos ? 0 : inputPath.rfind('/') + 1;
    const size_t dot = inputPath.rfind('.');
    const size_t cut = (dot != std::string::npos && dot >= nameStart) ? dot : inputPath.size();
    return inputPath.substr(0, cut) + ".rvf";
}

}  // namespace cli
