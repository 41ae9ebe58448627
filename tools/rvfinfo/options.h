// The command line of rvfinfo.
#pragma once

#include <string>
#include <vector>

namespace rvfinfo {

struct Options {
    bool quiet = false;
    bool json = false;
    std::string framesFolder;
    std::string mp3Path;
    std::string previewPath;  // --preview: a video of what the device shows
    std::string sheetPath;    // --sheet: a contact sheet of its frames
    std::vector<std::string> files;
};

struct Command {
    enum class Action { Check, Help, Version, UsageError };
    Action action = Action::Check;
    Options options;
    std::string error;  // for UsageError: what was wrong, one line
};

// Reads the arguments after the program name, as GNU tools do.
Command ParseCommandLine(const std::vector<std::string>& args);

std::string UsageText();

}  // namespace rvfinfo
