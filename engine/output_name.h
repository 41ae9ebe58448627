// The output file a converted input gets when the user names none. The
// window and the command-line converter both use it, so that either puts a
// file in the same place.
#pragma once

#include <string>

namespace engine {

// The input path up to the '.' of its file name's extension, followed by
// ".rvf"; the whole path followed by ".rvf" when the file name has none. The
// extension is looked for after the last '/' only, so a '.' in a folder's
// name never sends the output elsewhere, and a name that only starts with a
// '.' (a hidden file) has no extension.
std::string DerivedOutputPath(const std::string& inputPath);

}  // namespace engine
