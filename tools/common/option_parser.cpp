/*
 * Turns a list of argument strings into options and operands, or into one error text, by driving
 * getopt_long. ParseOptions adds help and version to the tool's table, builds getopt's short
 * string and long table from it, then takes one option at a time until the scan ends or the first
 * mistake stops it. GetoptValue gives each row the number getopt_long hands back, and SpecOf finds
 * the row again. The scan lives in getopt's global variables, so two calls must not run at the
 * same time.
 */
#include "tools/common/option_parser.h"

#include <getopt.h>

#include <cstring>

namespace tools {

namespace {

// Long-only options get a getopt value above every character.
constexpr int kLongOnlyBase = 256;
// The ids of the options every tool has, apart from any tool's own.
constexpr int kHelpId = -1;
constexpr int kVersionId = -2;

int GetoptValue(const OptionSpec& entry)
{
    // Tool ids count from 0, so they land at 258 and above (id 6 gives 256 + 2 + 6 = 264), while
    // kVersionId lands on 256. The cast keeps a char above 127 from turning negative.
    return entry.shortName != '\0' ? static_cast<unsigned char>(entry.shortName) : kLongOnlyBase + 2 + entry.id;
}

const OptionSpec* SpecOf(const std::vector<OptionSpec>& known, int value)
{
    for (const OptionSpec& entry : known)
        if (GetoptValue(entry) == value)
            return &entry;
    return nullptr;
}

// "--name" of an argument "--name=value".
std::string LongNameWritten(const char* arg)
{
    const char* eq = std::strchr(arg, '=');
    return eq ? std::string(arg, eq) : std::string(arg);
}

std::string Quoted(const std::string& name) { return "'" + name + "'"; }

}  // namespace

ParsedCommandLine ParseOptions(const std::vector<OptionSpec>& toolOptions, const std::vector<std::string>& args)
{
    ParsedCommandLine parsed;
    std::vector<OptionSpec> known = toolOptions;
    known.push_back({"help", 'h', false, kHelpId});
    known.push_back({"version", '\0', false, kVersionId});

    // getopt_long reorders its argv: it gets copies it may change.
    std::vector<std::string> storage;
    storage.reserve(args.size() + 1);
    storage.emplace_back("program");
    storage.insert(storage.end(), args.begin(), args.end());
    // These point into the strings of `storage`, which must neither grow nor change from here on;
    // getopt_long reorders the pointers only.
    std::vector<char*> argv;
    for (std::string& arg : storage)
        argv.push_back(arg.data());
    argv.push_back(nullptr);
    const int argc = static_cast<int>(storage.size());

    // A leading ':' tells a missing value from an unknown option.
    std::string shortOptions = ":";
    std::vector<option> longOptions;
    for (const OptionSpec& entry : known) {
        if (entry.shortName != '\0') {
            shortOptions += entry.shortName;
            if (entry.takesValue)
                shortOptions += ':';
        }
        longOptions.push_back({entry.longName, entry.takesValue ? required_argument : no_argument, nullptr,
                               GetoptValue(entry)});
    }
    longOptions.push_back({nullptr, 0, nullptr, 0});

    opterr = 0;
    optind = 0;  // glibc: start over, forgetting any earlier scan
    for (;;) {
        // Set by getopt_long for a long option only, so a -1 left standing means the short form
        // was written.
        int longIndex = -1;
        const int got = getopt_long(argc, argv.data(), shortOptions.c_str(), longOptions.data(), &longIndex);
        if (got == -1)
            break;
        if (got == ':') {
            // Only the last argument can lack its value.
            const OptionSpec* entry = SpecOf(known, optopt);
            const std::string& last = storage.back();
            std::string name = LongNameWritten(last.c_str());
            // An abbreviated "--rat" is named in full as "--rate", and a bundle "-fj" as "-j", the
            // letter that lacks its value.
            if (entry)
                name = last.starts_with("--") || entry->shortName == '\0' ? std::string("--") + entry->longName
                                                                         : std::string("-") + entry->shortName;
            parsed.error = "option " + Quoted(name) + " needs a value";
            return parsed;
        }
        if (got == '?') {
            // glibc leaves optopt at 0 for a long name that it cannot match to one option.
            const OptionSpec* entry = optopt != 0 ? SpecOf(known, optopt) : nullptr;
            if (entry) {
                // A known option is refused only for a value it does not take.
                parsed.error = "option " + Quoted(std::string("--") + entry->longName) + " takes no value";
            } else if (optopt != 0) {
                parsed.error = "unknown option " + Quoted(std::string("-") + static_cast<char>(optopt));
            } else {
                // optind has already moved past the refused argument and counts in the reordered
                // argv, not in `storage`. With audio-bitrate and audio-track in the table,
                // "--audio" begins two names and is ambiguous; "--xyz" begins none and is unknown.
                const std::string written = LongNameWritten(argv[optind - 1]);
                int matches = 0;
                for (const OptionSpec& candidate : known)
                    matches += std::string("--").append(candidate.longName).starts_with(written) ? 1 : 0;
                parsed.error = (matches > 1 ? "ambiguous option " : "unknown option ") + Quoted(written);
            }
            return parsed;
        }
        const OptionSpec* entry = SpecOf(known, got);
        if (!entry)
            continue;
        if (entry->id == kHelpId || entry->id == kVersionId) {
            (entry->id == kHelpId ? parsed.help : parsed.version) = true;
            continue;
        }
        ParsedOption option;
        option.id = entry->id;
        option.name = longIndex >= 0 ? std::string("--") + entry->longName : std::string("-") + entry->shortName;
        if (entry->takesValue && optarg)
            option.value = optarg;
        parsed.options.push_back(std::move(option));
    }
    // By now the operands stand behind the options in argv, from optind on.
    for (int i = optind; i < argc; ++i)
        parsed.operands.push_back(argv[i]);
    return parsed;
}

}  // namespace tools
