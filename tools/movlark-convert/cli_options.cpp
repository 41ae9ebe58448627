/*
 * Turns the converter's arguments into a Command that holds checked options, or into one that asks
 * for help, the version or a usage error. ParseCommandLine lets the shared parser split the line
 * by the kOptions table, then checks and stores each value in the order given, with small readers
 * for numbers, rates and times that return nothing for text they refuse. Rules that involve
 * several options wait until all of them are read, because options may come in any order. The
 * first mistake found ends the work with its message. UsageText is the help text, kept by hand
 * beside the table.
 */
#include "tools/movlark-convert/cli_options.h"

#include "engine/frame_rate.h"
#include "gst/decoding_plan.h"
#include "platform/com/dshow.h"
#include "platform/graph/sound_track_choice.h"
#include "rvf/crop.h"
#include "rvf/frame_rate.h"
#include "rvf/writer.h"
#include "tools/common/option_parser.h"

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <iterator>
#include <optional>

namespace cli {

namespace {

// Names the Command type once, so that the checks below can return a message directly. The result
// is a fresh Command: nothing that earlier options filled in is carried over into it.
Command UsageError(std::string message) { return tools::UsageError<Command>(std::move(message)); }

// A whole number of at most `digits` digits, nothing else.
std::optional<int> ReadWholeNumber(const std::string& text, size_t digits)
{
    // The limit counts characters, leading zeros too: with 4 digits "0008" reads as 8 and "00008"
    // is refused. It also keeps `value` within an int, which holds for limits up to 9; the callers
    // pass 3 and 4.
    if (text.empty() || text.size() > digits)
        return std::nullopt;
    int value = 0;
    for (char c : text) {
        if (c < '0' || c > '9')
            return std::nullopt;
        value = value * 10 + (c - '0');
    }
    return value;
}

// A number of files at once, or "auto": as many as fit the CPUs this
// process may use.
std::optional<int> ReadJobCount(const std::string& text)
{
    if (text == "auto")
        return gstmovlark::JobsThatFit();
    // Four digits set the upper end at 9999. A "0" reads well as a number, so the line below has
    // to refuse it.
    const std::optional<int> jobs = ReadWholeNumber(text, 4);
    return jobs && *jobs >= 1 ? jobs : std::nullopt;
}

// "32, 40, ... or 320": every rate the encoder takes.
std::string KbpsList()
{
    std::string text;
    // The test for the first entry comes before the one for the last, so a table of one rate would
    // get no separator at all.
    for (size_t i = 0; i < std::size(kMp3EncoderKbps); ++i)
        text += (i == 0 ? "" : i + 1 == std::size(kMp3EncoderKbps) ? " or " : ", ") + std::to_string(kMp3EncoderKbps[i]);
    return text;
}

// The encoder's highest rate that fits the disk beside `rate` frames per
// second; every lower one fits too.
int HighestFittingKbps(double rate)
{
    // The loop keeps the last rate that fits, which is the highest only while kMp3EncoderKbps is
    // in ascending order. The result is 0 when none fits.
    int highest = 0;
    for (int kbps : kMp3EncoderKbps)
        if (rvf::SoundFitsTheDisk(rate, true, kbps))
            highest = kbps;
    return highest;
}

// The whole text must be a number as the converter's rate reader spells
// one, a full stop or a comma between the decimals; what strtod would take
// besides (hex, "inf", "nan") that reader reads as something else. The
// value is that reader's own, so the range check judges the rate the job
// will use.
std::optional<double> ReadRate(const std::string& text)
{
    // A leading blank is refused here, before the rate reader sees the text. The cast is needed
    // because isspace is undefined for a negative char, which a byte above 127 can be.
    if (text.empty() || std::isspace(static_cast<unsigned char>(text.front())))
        return std::nullopt;
    size_t used = 0;
    // `used` tells how far the reader came. If it stops before the end of the text, the whole text
    // is refused rather than cut to its numeric start.
    const double value = engine::ParseFrameRate(text, ",", &used);
    if (used != text.size())
        return std::nullopt;
    return value;
}

// A time as ffmpeg spells one: seconds ("90", "2.5"), or minutes and
// seconds ("1:30"), or hours too ("0:01:30.5"); in nanoseconds.
std::optional<int64_t> ReadTime(const std::string& text)
{
    int64_t wholeSeconds = 0;
    size_t at = 0;
    // Each further part multiplies what came before by 60, so the first part need not know whether
    // it holds hours, minutes or seconds: "1:30" gives 1, then 1 * 60 + 30 = 90. A part takes nine
    // digits at most; a tenth stays unread and gets the text refused at the end.
    for (int part = 0; part < 3; ++part) {
        const size_t begin = at;
        int64_t value = 0;
        while (at < text.size() && text[at] >= '0' && text[at] <= '9' && at - begin < 9)
            value = value * 10 + (text[at++] - '0');
        // An empty part, as in ":30" or "1::30", is refused, and so is 60 or more after a colon,
        // as in "1:75". The first part has no such bound: "90:00" is 5400 seconds.
        if (at == begin || (part > 0 && value >= 60))
            return std::nullopt;
        wholeSeconds = wholeSeconds * 60 + value;
        if (at == text.size() || text[at] != ':')
            break;
        ++at;
    }
    int64_t fractionNs = 0;
    if (at < text.size() && text[at] == '.') {
        // The first decimal is worth 100,000,000 ns, so ".5" adds 500,000,000. After nine decimals
        // the scale has reached 0, and further digits are accepted but add nothing. A full stop
        // with no digits behind it adds nothing either.
        int64_t scale = 100'000'000;
        for (++at; at < text.size() && text[at] >= '0' && text[at] <= '9'; ++at, scale /= 10)
            fractionNs += (text[at] - '0') * scale;
    }
    if (at != text.size())
        return std::nullopt;
    return wholeSeconds * 1'000'000'000 + fractionNs;
}

// The ids start at 0, clear of the negative ones the shared parser uses for help and version. They
// must stay distinct, since the parser derives the getopt value of a long-only option from its id.
enum OptionId {
    kOutput, kOutputDir, kRate, kJobs, kForce, kNoClobber, kProgress, kSoundKbps, kStart, kDuration, kSoundTrack, kCrop
};

// A new option needs an id above, a row here, a case in ParseCommandLine and its lines in
// UsageText. The switch there has no default, so a row without a case would be accepted and then
// ignored.
const std::vector<tools::OptionSpec> kOptions = {
    {"output", 'o', true, kOutput},       {"output-dir", 'O', true, kOutputDir},
    {"rate", 'r', true, kRate},           {"jobs", 'j', true, kJobs},
    {"force", 'f', false, kForce},        {"no-clobber", 'n', false, kNoClobber},
    {"progress", '\0', true, kProgress}, {"audio-bitrate", '\0', true, kSoundKbps},
    {"start", '\0', true, kStart},       {"duration", '\0', true, kDuration},
    {"audio-track", '\0', true, kSoundTrack}, {"crop", '\0', true, kCrop},
};

}  // namespace

// Options are judged from left to right, so of several bad values the first one is reported. A
// repeated option overwrites the earlier value: after "-r 25 -r 30" the rate text is "30", though
// both were checked.
Command ParseCommandLine(const std::vector<std::string>& args)
{
    const tools::ParsedCommandLine parsed = tools::ParseOptions(kOptions, args);
    Command command;
    // This comes before the checks for inputs, so that --help or --version alone is not answered
    // with "no input file".
    if (tools::AnswerCommonRequests(parsed, command))
        return command;

    Options& options = command.options;
    options.inputs = parsed.operands;
    bool outputGiven = false;
    for (const tools::ParsedOption& option : parsed.options) {
        const std::string& value = option.value;
        switch (option.id) {
        case kOutput:
            if (value.empty())
                return UsageError("the output file name is empty");
            options.output = value;
            outputGiven = true;
            break;
        case kOutputDir:
            if (value.empty())
                return UsageError("the output folder name is empty");
            options.outputDir = value;
            break;
        case kRate: {
            const std::optional<double> rate = ReadRate(value);
            if (!rate)
                return UsageError("the frame rate '" + value + "' is not a number");
            // The range check takes the number just read, not the text. The message shows the
            // upper limit cut to a whole number.
            if (!rvf::Writer::AcceptsFrameRate(*rate))
                return UsageError("the frame rate '" + value + "' is not between 0 and " +
                                  std::to_string(static_cast<int>(rvf::Writer::MaxFrameRate())) +
                                  " frames per second");
            // Sent with a full stop, so that the comma means the same in any locale.
            options.frameRateText = value;
            // The disk check after the loop reads this text again with "." as its separator, so
            // "29,97" has to be "29.97" by then.
            for (char& c : options.frameRateText)
                if (c == ',')
                    c = '.';
            break;
        }
        case kJobs: {
            const std::optional<int> jobs = ReadJobCount(value);
            if (!jobs)
                return UsageError("the number of files at once '" + value + "' is not a whole number from 1 to 9999 nor 'auto'");
            options.jobs = *jobs;
            break;
        }
        case kForce:
            options.force = true;
            break;
        case kNoClobber:
            options.noClobber = true;
            break;
        case kSoundTrack:
            if (!platform::IsSoundTrackChoice(value))
                return UsageError("the sound track '" + value +
                                  "' is neither a number from 1 nor a language code such as 'eng'");
            options.soundTrack = value;
            break;
        case kCrop: {
            const std::optional<rvf::CropRect> crop = rvf::ParseCrop(value);
            // The two words pass whatever ParseCrop makes of them. A rectangle that comes with a
            // frameWidth above 0 is refused although ParseCrop could read it, because the option
            // offers W:H:X:Y only. The text is stored as written, not the parsed rectangle.
            if (value != "auto" && value != "none" && (!crop || crop->frameWidth > 0))
                return UsageError("the crop '" + value +
                                  "' is none of auto, none or W:H:X:Y (whole numbers: width and height above 0, "
                                  "then the left and top edges)");
            options.crop = value;
            break;
        }
        case kProgress:
            if (value.empty())
                return UsageError("the progress file name is empty");
            // Kept as written: "-" and "fd:N" are not told apart from a file name here.
            options.progressTarget = value;
            break;
        case kSoundKbps: {
            // Three digits are enough for the highest rate, 320. The number must then be in the
            // table itself, so 33, between 32 and 40, is refused. Whether the disk can deliver it
            // is not asked yet, since an -r may still follow.
            const std::optional<int> kbps = ReadWholeNumber(value, 3);
            if (!kbps || std::find(std::begin(kMp3EncoderKbps), std::end(kMp3EncoderKbps), *kbps) ==
                             std::end(kMp3EncoderKbps))
                return UsageError("the sound's bit rate '" + value + "' is none that MP3 has: " + KbpsList() +
                                  " kbit/s");
            options.soundKbps = *kbps;
            break;
        }
        // Both options share one reader, and option.name tells the user which of them was wrong.
        case kStart:
        case kDuration: {
            const std::optional<int64_t> ns = ReadTime(value);
            if (!ns)
                return UsageError("the time '" + value + "' of " + option.name +
                                  " is none of SECONDS, MINUTES:SECONDS or HOURS:MINUTES:SECONDS");
            // A start of 0 is fine, a duration of 0 is not. This also catches a duration below one
            // nanosecond, such as "0.0000000001", whose only nonzero digit is the tenth decimal
            // and counts for nothing.
            if (option.id == kDuration && *ns == 0)
                return UsageError("the --duration of 0 leaves nothing to convert");
            (option.id == kStart ? options.startNs : options.durationNs) = *ns;
            break;
        }
        }
    }

    if (options.inputs.empty())
        return UsageError("no input file");
    // One output name cannot serve two inputs. The inputs are counted here, after the whole line
    // is read, because operands may stand before or after -o.
    if (outputGiven && options.inputs.size() > 1)
        return UsageError("-o names the output of one input only, and " + std::to_string(options.inputs.size()) +
                          " inputs were given");
    if (outputGiven && !options.outputDir.empty())
        return UsageError("-o and -O cannot be given together");
    // Only now are the bit rate and the frame rate both final, whichever came first on the line.
    // Without -r, frameRateText still holds the value that Options starts with.
    if (options.soundKbps > 0) {
        const double rate = engine::ParseFrameRate(options.frameRateText, ".");
        if (!rvf::SoundFitsTheDisk(rate, true, options.soundKbps)) {
            char shown[32];
            // "%g" drops trailing zeros, so 25 is shown as "25" where std::to_string would give
            // "25.000000".
            std::snprintf(shown, sizeof shown, "%g", rate);
            return UsageError("the device's disk cannot deliver " + std::to_string(options.soundKbps) +
                              " kbit/s of sound beside " + shown + " frames per second: give " +
                              std::to_string(kMp3EncoderKbps[0]) + " to " + std::to_string(HighestFittingKbps(rate)) +
                              " kbit/s, or a lower frame rate with -r");
        }
    }
    // Neither flag overrides the other by coming later: the pair is refused in either order.
    if (options.force && options.noClobber)
        return UsageError("-f replaces outputs that exist and -n keeps them: give one of them");
    return command;
}

// The defaults and ranges in the text, such as 69.001 or 32 to 320, are typed in and not taken
// from the tables or from Options, so a change there has to be repeated here.
std::string UsageText()
{
    // The pieces are adjacent literals that the compiler joins into one string, so each needs its
    // own "\n" and no comma may come between them.
    return "Usage: movlark-convert [OPTION]... INPUT...\n"
           "Convert video files into Rockbox video files (.rvf) for Archos players.\n"
           "\n"
           "Each output is its input with the extension replaced by .rvf, unless\n"
           "-o or -O says otherwise.\n"
           "\n"
           "Options:\n"
           "  -o, --output=OUTPUT     write the output to OUTPUT (with one INPUT only)\n"
           "  -O, --output-dir=DIR    write every output into DIR, under its derived name\n"
           "  -r, --rate=RATE         frames per second of the output (default 69.001)\n"
           "  -f, --force             replace an output file that exists\n"
           "  -n, --no-clobber        skip an input whose output file exists\n"
           "  -j, --jobs=N            convert N files at once (default 1); 'auto': one\n"
           "                          for each CPU the program may use\n"
           "      --start=TIME        convert from TIME into each input on (SECONDS,\n"
           "                          MINUTES:SECONDS or HOURS:MINUTES:SECONDS)\n"
           "      --duration=TIME     convert only TIME of each input\n"
           "      --audio-bitrate=K   encode the sound at K kbit/s (32 to 320, as far as\n"
           "                          the disk delivers it beside the frame rate;\n"
           "                          default 128); copied MP3 sound keeps its rate\n"
           "      --progress=TARGET   write key=value progress for scripts to TARGET:\n"
           "                          a file, '-' for standard output or 'fd:N' for\n"
           "                          an open file descriptor\n"
           "      --audio-track=T     the sound track to take: its number (1 for the\n"
           "                          first) or its language (eng, de...); by default\n"
           "                          the one the file marks as default, else the first\n"
           "      --crop=CROP         what of the picture to show: 'auto' (default)\n"
           "                          crops the black bars baked into it, 'none' shows\n"
           "                          all of it, W:H:X:Y the rectangle W x H pixels\n"
           "                          from left X and top Y, in the picture as stored\n"
           "                          (before any rotation its tags ask for)\n"
           "  -h, --help              display this help and exit\n"
           "      --version           output version information and exit\n"
           "\n"
           "Each ended file gets one line on standard output: input, output and the\n"
           "comment the window would show, after [N/TOTAL] when there are several\n"
           "inputs. While converting on a terminal, progress goes to standard error;\n"
           "with several inputs a summary of the run follows there at the end.\n"
           "\n"
           "Examples:\n"
           "  movlark-convert holiday.avi            write holiday.rvf beside it\n"
           "  movlark-convert -j4 -n -O /media/ARCHOS/VIDEO *.mp4\n"
           "                                         four at once onto the player,\n"
           "                                         skipping those already there\n"
           "\n"
           "Exit status:\n"
           " 0  every file converted or was skipped,\n"
           " 1  a file failed,\n"
           " 2  usage error.\n"
           "\n"
           "Report bugs to the Movlark Converter project's issue tracker.\n";
}

}  // namespace cli
