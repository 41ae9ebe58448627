// The command line of movlark-convert, read into what the user asked for.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace cli {

struct Options {
    std::vector<std::string> inputs;
    std::string output;         // -o; empty when not given
    std::string outputDir;      // -O; empty when not given
    std::string frameRateText;  // -r with a full stop for a comma; empty for the default rate
    std::string progressTarget; // --progress: a file name, "-" or "fd:N"; empty for none
    int soundKbps = 0;          // --audio-bitrate; 0 for the encoder's own
    int64_t startNs = 0;        // --start
    int64_t durationNs = 0;     // --duration; 0 to the end
    bool force = false;
    bool noClobber = false;
    int jobs = 1;
    std::string soundTrack;  // --audio-track; empty for the file's default
    std::string crop = "auto";  // --crop: auto, none or W:H:X:Y
};

struct Command {
    enum class Action { Convert, Help, Version, UsageError };
    Action action = Action::Convert;
    Options options;
    std::string error;  // for UsageError: what was wrong, one line
};

// Reads the arguments after the program name as GNU tools do: short options
// bundled ("-fj2") and their value joined or as the next argument; long ones
// after '=' or as the next argument; "--" ends the options.
Command ParseCommandLine(const std::vector<std::string>& args);

std::string UsageText();

}  // namespace cli
