/*
 * Turns the arguments after the program name into a Command. A table describes the options to the
 * shared parser, whose result is then copied into Options, unless the parser's common requests
 * already settle the answer. Mistakes in the options or a missing file come back as a usage error
 * instead of being printed here. The help text is written by hand beside the table, so a change to
 * one has to be carried over to the other.
 */
#include "options.h"

#include "tools/common/option_parser.h"

namespace rvfinfo {

namespace {

// Each id ties a row of kOptions to its case in ParseCommandLine; a new option needs an id, a row,
// a case and a line in UsageText.
enum OptionId { kQuiet, kJson, kFrames, kMp3, kPreview, kSheet };

// Each row holds the long name, the one-letter form ('\0' for the options without one), whether a
// value follows, and the id. Help and version have no row, as the common requests cover them.
const std::vector<tools::OptionSpec> kOptions = {
    {"quiet", 'q', false, kQuiet},
    {"json", '\0', false, kJson},
    {"frames", '\0', true, kFrames},
    {"mp3", '\0', true, kMp3},
    {"preview", '\0', true, kPreview},
    {"sheet", '\0', true, kSheet},
};

// Fixes the shared helper's result type to Command, so the callers below can return it directly.
Command UsageError(std::string message) { return tools::UsageError<Command>(std::move(message)); }

}  // namespace

Command ParseCommandLine(const std::vector<std::string>& args)
{
    const tools::ParsedCommandLine parsed = tools::ParseOptions(kOptions, args);
    Command command;
    // This comes before the checks below, so a request answered here needs no file on the command
    // line.
    if (tools::AnswerCommonRequests(parsed, command))
        return command;
    Options& options = command.options;
    options.files = parsed.operands;
    // The options are applied in the order of the parsed list, so a later entry for the same path
    // replaces an earlier one.
    for (const tools::ParsedOption& option : parsed.options) {
        switch (option.id) {
        case kQuiet:
            options.quiet = true;
            break;
        case kJson:
            options.json = true;
            break;
        case kFrames:
        case kMp3:
        case kPreview:
        case kSheet:
            // An empty path in Options is its default and reads as "not given", so "--mp3=" would
            // otherwise be dropped without a word.
            if (option.value.empty())
                return UsageError("option '" + option.name + "' needs a name, and it is empty");
            (option.id == kFrames    ? options.framesFolder
             : option.id == kMp3     ? options.mp3Path
             : option.id == kPreview ? options.previewPath
                                     : options.sheetPath) = option.value;
            break;
        }
    }
    // Tested after the options, so a bad option value is reported ahead of a missing file.
    if (options.files.empty())
        return UsageError("no file to check");
    return command;
}

std::string UsageText()
{
    return "Usage: rvfinfo [OPTION]... FILE...\n"
           "Check Rockbox video files (.rvf) against the rules of the device's player.\n"
           "\n"
           "For each FILE it prints the header, a summary and a verdict: every rule\n"
           "the file breaks, and warnings for what the player ignores but disagrees\n"
           "with the rest of the file.\n"
           "\n"
           "Options:\n"
           "  -q, --quiet          print only each file's verdict\n"
           "      --json           print one JSON object per file and line, for scripts\n"
           "      --frames=DIR     write the frames the player shows into DIR (made\n"
           "                       when missing) as NAME-000000.pgm, in the order it\n"
           "                       shows them\n"
           "      --mp3=FILE       write the sound, in its normal bit order, to FILE\n"
           "                       (with several input files: FILE-1.mp3, FILE-2.mp3, ...)\n"
           "      --preview=OUT    write a video of what the device shows and plays, each\n"
           "                       pixel as its LCD shows it: OUT.webm or OUT.mp4\n"
           "      --sheet=OUT.png  write a contact sheet: frames at even intervals as the\n"
           "                       LCD shows them, with their times\n"
           "                       (both numbered like --mp3 with several input files)\n"
           "  -h, --help           display this help and exit\n"
           "      --version        output version information and exit\n"
           "\n"
           "Examples:\n"
           "  rvfinfo -q /media/ARCHOS/VIDEO/*.rvf   which files play on the device\n"
           "  rvfinfo --json clip.rvf | jq .summary  the numbers, for a script\n"
           "  rvfinfo --preview clip.webm clip.rvf   see it before copying it\n"
           "\n"
           "Exit status:\n"
           " 0  every file plays (warnings or not),\n"
           " 1  a file breaks a rule,\n"
           " 2  a file cannot be read or is no Rockbox video file, or usage error.\n"
           "\n"
           "Report bugs to the Movlark Converter project's issue tracker.\n";
}

}  // namespace rvfinfo
