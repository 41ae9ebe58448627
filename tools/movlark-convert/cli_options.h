// The command line of movlark-convert, read into what the user asked for.
#pragma once

#include <string>
#include <vector>

namespace cli {

struct Options {
    std::vector<std::string> inputs;
    std::string output;         // -o; empty when not given
    std::string frameRateText;  // -r with a full stop for a comma; empty for the default rate
    bool force = false;
    int jobs = 1;
    std::string soundTrack;  // --audio-track; empty for the file's default
};

struct Command {
    enum class Action { Convert, Help, Version, UsageError };
    Action action = Action::Convert;
    Options options;
    std::string error;  // for UsageError: what was wrong, one line
};

// Reads the arguments after the program name. Short options take their value
// joined ("-j2") or as the next argument; long ones after '=' or as the next
// argument; "--" ends the options.
Command ParseCommandLine(const std::vector<std::string>& args);

std::string UsageText();

}  // namespace cli
