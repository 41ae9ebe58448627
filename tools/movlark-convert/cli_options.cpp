#include "tools/movlark-convert/cli_options.h"

#include "engine/frame_rate.h"
#include "platform/graph/sound_track_choice.h"
#include "rvf/writer.h"

#include <cctype>
#include <optional>

namespace cli {

namespace {

Command UsageError(std::string message)
{
    Command command;
    command.action = Command::Action::UsageError;
    command.error = std::move(message);
    return command;
}

std::optional<int> ReadJobCount(const std::string& text)
{
    if (text.empty() || text.size() > 4)
        return std::nullopt;
    int value = 0;
    for (char c : text) {
        if (c < '0' || c > '9')
            return std::nullopt;
        value = value * 10 + (c - '0');
    }
    if (value < 1)
        return std::nullopt;
    return value;
}

// The whole text must be a number as the converter's rate reader spells
// one, a full stop or a comma between the decimals; what strtod would take
// besides (hex, "inf", "nan") that reader reads as something else. The
// value is that reader's own, so the range check judges the rate the job
// will use.
std::optional<double> ReadRate(const std::string& text)
{
    if (text.empty() || std::isspace(static_cast<unsigned char>(text.front())))
        return std::nullopt;
    size_t used = 0;
    const double value = engine::ParseFrameRate(text, ",", &used);
    if (used != text.size())
        return std::nullopt;
    return value;
}

struct KnownOption {
    char shortName;
    const char* longName;
    bool takesValue;
};

constexpr KnownOption kOptions[] = {
    {'o', "output", true}, {'r', "rate", true}, {'j', "jobs", true},
    {'f', "force", false}, {'\0', "help", false}, {'\0', "version", false}, {'\0', "audio-track", true},
};

}  // namespace

Command ParseCommandLine(const std::vector<std::string>& args)
{
    Command command;
    Options& options = command.options;
    bool help = false;
    bool version = false;
    bool outputGiven = false;
    bool optionsEnded = false;

    for (size_t i = 0; i < args.size(); ++i) {
        const std::string& arg = args[i];
        if (optionsEnded || arg.size() < 2 || arg[0] != '-') {
            options.inputs.push_back(arg);
            continue;
        }
        if (arg == "--") {
            optionsEnded = true;
            continue;
        }

        const KnownOption* option = nullptr;
        std::optional<std::string> value;
        std::string shownName;
        if (arg.starts_with("--")) {
            const size_t eq = arg.find('=');
            const std::string name = arg.substr(2, eq == std::string::npos ? std::string::npos : eq - 2);
            for (const KnownOption& candidate : kOptions)
                if (name == candidate.longName)
                    option = &candidate;
            shownName = "--" + name;
            if (!option)
                return UsageError("unknown option '" + shownName + "'");
            if (eq != std::string::npos) {
                if (!option->takesValue)
                    return UsageError("option '" + shownName + "' takes no value");
                value = arg.substr(eq + 1);
            }
        } else {
            for (const KnownOption& candidate : kOptions)
                if (candidate.shortName != '\0' && arg[1] == candidate.shortName)
                    option = &candidate;
            shownName = arg.substr(0, 2);
            if (!option)
                return UsageError("unknown option '" + shownName + "'");
            if (arg.size() > 2) {
                if (!option->takesValue)
                    return UsageError("option '" + shownName + "' takes no value");
                value = arg.substr(2);
            }
        }
        if (option->takesValue && !value) {
            if (i + 1 >= args.size())
                return UsageError("option '" + shownName + "' needs a value");
            value = args[++i];
        }

        switch (option->shortName) {
        case 'o':
            if (value->empty())
                return UsageError("the output file name is empty");
            options.output = *value;
            outputGiven = true;
            break;
        case 'r': {
            const std::optional<double> rate = ReadRate(*value);
            if (!rate)
                return UsageError("the frame rate '" + *value + "' is not a number");
            if (!rvf::Writer::AcceptsFrameRate(*rate))
                return UsageError("the frame rate '" + *value + "' is not between 0 and " +
                                  std::to_string(static_cast<int>(rvf::Writer::MaxFrameRate())) +
                                  " frames per second");
            // Sent with a full stop, so that the comma means the same in any locale.
            options.frameRateText = *value;
            for (char& c : options.frameRateText)
                if (c == ',')
                    c = '.';
            break;
        }
        case 'j': {
            const std::optional<int> jobs = ReadJobCount(*value);
            if (!jobs)
                return UsageError("the number of files at once '" + *value + "' is not a whole number from 1 to 9999");
            options.jobs = *jobs;
            break;
        }
        case 'f':
            options.force = true;
            break;
        default:
            if (option->longName == std::string("audio-track")) {
                if (!platform::IsSoundTrackChoice(*value))
                    return UsageError("the sound track '" + *value +
                                      "' is neither a number from 1 nor a language code such as 'eng'");
                options.soundTrack = *value;
                break;
            }
            (option->longName == std::string("help") ? help : version) = true;
            break;
        }
    }

    if (help) {
        command.action = Command::Action::Help;
        return command;
    }
    if (version) {
        command.action = Command::Action::Version;
        return command;
    }
    if (options.inputs.empty())
        return UsageError("no input file");
    if (outputGiven && options.inputs.size() > 1)
        return UsageError("-o names the output of one input only, and " + std::to_string(options.inputs.size()) +
                          " inputs were given");
    return command;
}

std::string UsageText()
{
    return "Usage: movlark-convert [options] INPUT...\n"
           "Converts video files into Rockbox video files (.rvf) for Archos players.\n"
           "\n"
           "  -o, --output OUTPUT  write the output to OUTPUT (with one INPUT only);\n"
           "                       otherwise each output is its input with the\n"
           "                       extension replaced by .rvf\n"
           "  -r, --rate RATE      frames per second of the output (default 69.001)\n"
           "  -f, --force          replace an output file that exists\n"
           "  -j, --jobs N         convert N files at once (default 1)\n"
           "      --audio-track T  the sound track to take: its number (1 for the\n"
           "                       first) or its language (eng, de...); by default\n"
           "                       the one the file marks as default, else the first\n"
           "      --help           show this help and exit\n"
           "      --version        show the version and exit\n"
           "\n"
           "Each ended file gets one line on standard output: input, output and the\n"
           "comment the window would show. While converting on a terminal, progress\n"
           "goes to standard error.\n"
           "\n"
           "Exit status: 0 when every file converted, 1 when any failed, 2 for a\n"
           "usage error.\n";
}

}  // namespace cli
