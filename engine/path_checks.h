// The checks a job's paths pass before any filter is made for it.
#pragma once

#include "engine/failure_codes.h"

#include <string>

namespace engine {

struct PathCheck {
    FailureCode failure = FailureCode::None;
    // Why, in a user's words, to follow the code's fixed message; may be
    // empty.
    std::string reason;

    bool Passed() const { return failure == FailureCode::None; }
    // The fixed message, then the reason.
    std::string Comment() const;
};

// Code 10 when nothing exists at the input path; code 11 when the output
// path has no '/' or the text before its last '/' names nothing that
// exists; code 12 when the output path names the input file itself, however
// either is spelt (links, "./", ".."); code 13 when the output path names,
// through any links, something that exists and is neither a regular file
// nor a folder. Then what the source and the writer would only meet later:
// code 3 for an input that is a folder, a pipe, a device or a socket, or
// that may not be read; code 8 for an output no file can be made at (a
// folder, a path through a file, a read-only disk, no permission, a name
// too long), each with its reason.
PathCheck CheckJobPaths(const std::string& inputPath, const std::string& outputPath);

}  // namespace engine
