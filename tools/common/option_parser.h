// The command-line reading both tools share, on getopt_long: GNU tools'
// forms (--opt=VAL and --opt VAL, bundled short options, "--" ends the
// options, options anywhere among the operands) and one-line errors that
// name the option.
#pragma once

#include <string>
#include <vector>

namespace tools {

struct OptionSpec {
    const char* longName;  // without the dashes
    char shortName;        // '\0' for a long option only
    bool takesValue;
    int id;                // what ParsedOption::id gives back
};

struct ParsedOption {
    int id = 0;
    std::string name;   // as a message names it: "-j" or "--jobs"
    std::string value;  // empty for an option without a value
};

struct ParsedCommandLine {
    std::vector<ParsedOption> options;  // in the order given
    std::vector<std::string> operands;  // in the order given
    std::string error;                  // empty unless the line is wrong

    bool Ok() const { return error.empty(); }
};

// Reads the arguments after the program name.
ParsedCommandLine ParseOptions(const std::vector<OptionSpec>& specs, const std::vector<std::string>& args);

}  // namespace tools
