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

int GetoptValue(const OptionSpec& spec)
{
    return spec.shortName != '\0' ? static_cast<unsigned char>(spec.shortName) : kLongOnlyBase + 2 + spec.id;
}

const OptionSpec* SpecOf(const std::vector<OptionSpec>& specs, int value)
{
    for (const OptionSpec& spec : specs)
        if (GetoptValue(spec) == value)
            return &spec;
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

ParsedCommandLine ParseOptions(const std::vector<OptionSpec>& toolSpecs, const std::vector<std::string>& args)
{
    ParsedCommandLine parsed;
    std::vector<OptionSpec> specs = toolSpecs;
    specs.push_back({"help", 'h', false, kHelpId});
    specs.push_back({"version", '\0', false, kVersionId});

    // getopt_long reorders its argv: it gets copies it may change.
    std::vector<std::string> storage;
    storage.reserve(args.size() + 1);
    storage.emplace_back("program");
    storage.insert(storage.end(), args.begin(), args.end());
    std::vector<char*> argv;
    for (std::string& arg : storage)
        argv.push_back(arg.data());
    argv.push_back(nullptr);
    const int argc = static_cast<int>(storage.size());

    // A leading ':' tells a missing value from an unknown option.
    std::string shortOptions = ":";
    std::vector<option> longOptions;
    for (const OptionSpec& spec : specs) {
        if (spec.shortName != '\0') {
            shortOptions += spec.shortName;
            if (spec.takesValue)
                shortOptions += ':';
        }
        longOptions.push_back({spec.longName, spec.takesValue ? required_argument : no_argument, nullptr,
                               GetoptValue(spec)});
    }
    longOptions.push_back({nullptr, 0, nullptr, 0});

    opterr = 0;
    optind = 0;  // glibc: start over, forgetting any earlier scan
    for (;;) {
        int longIndex = -1;
        const int got = getopt_long(argc, argv.data(), shortOptions.c_str(), longOptions.data(), &longIndex);
        if (got == -1)
            break;
        if (got == ':') {
            // Only the last argument can lack its value.
            const OptionSpec* spec = SpecOf(specs, optopt);
            const std::string& last = storage.back();
            std::string name = LongNameWritten(last.c_str());
            if (spec)
                name = last.starts_with("--") || spec->shortName == '\0' ? std::string("--") + spec->longName
                                                                         : std::string("-") + spec->shortName;
            parsed.error = "option " + Quoted(name) + " needs a value";
            return parsed;
        }
        if (got == '?') {
            const OptionSpec* spec = optopt != 0 ? SpecOf(specs, optopt) : nullptr;
            if (spec) {
                // A known option is refused only for a value it does not take.
                parsed.error = "option " + Quoted(std::string("--") + spec->longName) + " takes no value";
            } else if (optopt != 0) {
                parsed.error = "unknown option " + Quoted(std::string("-") + static_cast<char>(optopt));
            } else {
                const std::string written = LongNameWritten(argv[optind - 1]);
                int matches = 0;
                for (const OptionSpec& candidate : specs)
                    matches += std::string("--").append(candidate.longName).starts_with(written) ? 1 : 0;
                parsed.error = (matches > 1 ? "ambiguous option " : "unknown option ") + Quoted(written);
            }
            return parsed;
        }
        const OptionSpec* spec = SpecOf(specs, got);
        if (!spec)
            continue;
        if (spec->id == kHelpId || spec->id == kVersionId) {
            (spec->id == kHelpId ? parsed.help : parsed.version) = true;
            continue;
        }
        ParsedOption option;
        option.id = spec->id;
        option.name = longIndex >= 0 ? std::string("--") + spec->longName : std::string("-") + spec->shortName;
        if (spec->takesValue && optarg)
            option.value = optarg;
        parsed.options.push_back(std::move(option));
    }
    for (int i = optind; i < argc; ++i)
        parsed.operands.push_back(argv[i]);
    return parsed;
}

}  // namespace tools
