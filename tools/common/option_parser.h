// The command-line reading both tools share, on getopt_long: GNU tools'
// forms (--opt=VAL and --opt VAL, bundled short options, "--" ends the
// options, options anywhere among the operands) and one-line errors that
// name the option.
#pragma once

#include <string>
#include <utility>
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
    std::vector<ParsedOption> options;  // in the order given, -h and --version left out
    std::vector<std::string> operands;  // in the order given
    std::string error;                  // empty unless the line is wrong
    bool help = false;                  // -h or --help given: it wins over everything else
    bool version = false;               // --version given: it wins over all but help

    bool Ok() const { return error.empty(); }
};

// Reads the arguments after the program name. Every tool has -h/--help and
// --version besides `known`.
ParsedCommandLine ParseOptions(const std::vector<OptionSpec>& known, const std::vector<std::string>& args);

// A tool's command for a wrong line, with what was wrong in one line.
template <class Command>
Command UsageError(std::string message)
{
    Command command;
    command.action = Command::Action::UsageError;
    command.error = std::move(message);
    return command;
}

// Fills a tool's command (with Action::UsageError, Help and Version and an
// error text) for a line that asks for help or the version or is wrong;
// false when the tool's own options decide.
template <class Command>
bool AnswerCommonRequests(const ParsedCommandLine& parsed, Command& command)
{
    if (!parsed.Ok())
        command = UsageError<Command>(parsed.error);
    else if (parsed.help || parsed.version) {
        command.action = parsed.help ? Command::Action::Help : Command::Action::Version;
    } else {
        return false;
    }
    return true;
}

}  // namespace tools
