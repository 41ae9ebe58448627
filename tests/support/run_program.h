// Running a helper program from a test without a shell, so no argument is
// ever read as shell syntax.
#pragma once

#include <string>
#include <vector>

namespace movlark_test {

// Runs argv[0], found on PATH, with these arguments and waits for it.
// Returns its exit status, or -1 when it could not start or did not exit
// normally. Its standard output goes to `output` and its error output to
// `errors` when given.
int RunProgram(const std::vector<std::string>& argv, std::string* output = nullptr, std::string* errors = nullptr);

}  // namespace movlark_test
