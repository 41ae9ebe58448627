// The output file a converted input gets when the user names none: the
// window's rule, so that both front ends put a file in the same place.
#pragma once

#include <string>

namespace cli {

// The input path up to the last '.' of its file name, followed by ".rvf";
// the whole path followed by ".rvf" when the file name has no '.'. A '.' in
// a directory name does not count, so the output stays beside its input.
std::string DerivedOutputPath(const std::string& inputPath);

}  // namespace cli
