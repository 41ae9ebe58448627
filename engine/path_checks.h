// The checks a job's paths pass before any filter is made for it.
#pragma once

#include "engine/failure_codes.h"

#include <string>

namespace engine {

// Code 10 when nothing exists at the input path (a directory passes); code
// 11 when the output path has no '/' or the text before its last '/' names
// nothing that exists; code 12 when the output path names the input file
// itself, however either is spelt (links, "./", ".."); code 13 when the
// output path names, through any links, something that exists and is
// neither a regular file nor a folder; None otherwise.
FailureCode CheckJobPaths(const std::string& inputPath, const std::string& outputPath);

}  // namespace engine
