// rvfinfo FILE...: prints what a Rockbox video file holds and whether the
// device's player can walk it; can export its frames and its sound.
#include "preview.h"
#include "report.h"
#include "sheet.h"

#include "rvf/reader.h"

#include <cstdio>
#include <cstring>
#include <fstream>
#include <iostream>
#include <string>
#include <vector>

namespace {

// The statuses rank by severity: main moves from kExitPlayable to kExitBroken, while kExitFailure
// replaces either of them and is not lowered again by a later file.
constexpr int kExitPlayable = 0;
constexpr int kExitBroken = 1;
constexpr int kExitFailure = 2;

const char kUsage[] =
    "Usage: rvfinfo [OPTION]... FILE...\n"
    "Checks Rockbox video files (.rvf) against the rules of the device's player\n"
    "and prints their header, a summary and every rule a file breaks.\n"
    "\n"
    "  -q, --quiet          print only each file's verdict\n"
    "      --frames DIR     write the frames the player shows into DIR as\n"
    "                       NAME-000000.pgm, in the order it shows them\n"
    "      --mp3 FILE       write the sound, in its normal bit order, to FILE\n"
    "                       (with several input files: FILE-1.mp3, FILE-2.mp3, ...)\n"
    "      --preview OUT    write a video of what the device shows and plays, each\n"
    "                       pixel as its LCD shows it: OUT.webm or OUT.mp4\n"
    "      --sheet OUT.png  write a contact sheet: frames at even intervals as the\n"
    "                       LCD shows them, with their times\n"
    "                       (both numbered like --mp3 with several input files)\n"
    "  -h, --help           show this text\n"
    "\n"
    "Exit status: 0 when every file plays, 1 when a file breaks a rule,\n"
    "2 when a file cannot be read or is no Rockbox video file, or on bad usage.\n";

// An empty path means that the option was not given, and main then skips that export.
struct Options {
    bool quiet = false;
    std::string framesFolder;
    std::string mp3Path;
    std::string previewPath;
    std::string sheetPath;
    std::vector<std::string> files;
};

// Reads the arguments once from left to right, so a repeated option keeps its last value. Returns
// false at an unknown option, at a value option with nothing after it, or when no file was named;
// main then prints the usage text.
bool ParseOptions(int argc, char** argv, Options& options)
{
    bool onlyFiles = false;
    for (int i = 1; i < argc; ++i) {
        const std::string arg = argv[i];
        // A lone "-" and an empty argument count as files, and so does everything after "--":
        // "rvfinfo -- -clip.rvf" checks a file whose name starts with a dash.
        if (onlyFiles || arg.empty() || arg[0] != '-' || arg == "-") {
            options.files.push_back(arg);
        } else if (arg == "--") {
            onlyFiles = true;
        } else if (arg == "-q" || arg == "--quiet") {
            options.quiet = true;
        } else if (arg == "-h" || arg == "--help") {
            std::cout << kUsage;
            // Help ends the program on the spot, so arguments after it are not looked at and no
            // file is opened.
            std::exit(kExitPlayable);
        } else if ((arg == "--frames" || arg == "--mp3" || arg == "--preview" || arg == "--sheet") && i + 1 < argc) {
            (arg == "--frames"    ? options.framesFolder
             : arg == "--mp3"     ? options.mp3Path
             : arg == "--preview" ? options.previewPath
                                  : options.sheetPath) = argv[++i];
        } else {
            // A value option that is the last argument also ends up here, as the branch above
            // needs i + 1 < argc before it reads argv[++i].
            std::cerr << "rvfinfo: unknown option or missing value: " << arg << "\n";
            return false;
        }
    }
    return !options.files.empty();
}

// The file's name without folder and last extension, used to name exported frames: "video/a.b.rvf"
// gives "a.b". A name whose only dot comes first, as in ".rvf", is kept whole.
std::string Stem(const std::string& path)
{
    const size_t slash = path.find_last_of('/');
    std::string name = slash == std::string::npos ? path : path.substr(slash + 1);
    const size_t dot = name.find_last_of('.');
    return dot == std::string::npos || dot == 0 ? name : name.substr(0, dot);
}

// Cuts the last extension but keeps the folder. A dot counts only when it lies beyond the first
// character after the last slash, so "out.d/clip" and "out/.clip" stay as they are, and
// "out/clip.webm" becomes "out/clip".
std::string WithoutExtension(const std::string& path)
{
    const size_t slash = path.find_last_of('/');
    const size_t dot = path.find_last_of('.');
    const bool hasDot = dot != std::string::npos && (slash == std::string::npos || dot > slash + 1);
    return hasDot ? path.substr(0, dot) : path;
}

// With several input files each gets its own output: OUT-1.EXT, OUT-2.EXT, ...
std::string OutputFor(const std::string& path, size_t n, size_t files)
{
    if (files < 2)
        return path;
    // The stem is a prefix of the path, so its length marks where the extension starts: for n = 0,
    // "out/clip.webm" splits into "out/clip" and ".webm" and gives "out/clip-1.webm". Without an
    // extension the number simply goes at the end.
    const std::string stem = WithoutExtension(path);
    return stem + "-" + std::to_string(n + 1) + path.substr(stem.size());
}

// Writes each frame as a binary PGM of its own and stops at the first one that cannot be read or
// written; the files finished before that stay in the folder.
bool ExportFrames(const rvf::Reader& reader, const std::string& folder, const std::string& stem)
{
    std::vector<uint8_t> grey;
    for (int64_t i = 0; i < reader.FrameCount(); ++i) {
        if (!reader.ReadFrame(i, grey))
            return false;
        char name[64];
        // Six digits keep the names in frame order when sorted; from frame 1000000 on the number
        // just grows wider, which the buffer has room for.
        std::snprintf(name, sizeof name, "-%06lld.pgm", static_cast<long long>(i));
        std::ofstream out(folder + "/" + stem + name, std::ios::binary);
        out << "P5\n" << reader.FrameWidth() << " " << reader.FrameHeight() << "\n255\n";
        out.write(reinterpret_cast<const char*>(grey.data()), std::streamsize(grey.size()));
        if (!out)
            return false;
    }
    return true;
}

bool ExportMp3(const rvf::Reader& reader, const std::string& path)
{
    std::ofstream out(path, std::ios::binary);
    if (!out)
        return false;
    // The sound goes to the file piece by piece as it is read, and the callback's result tells
    // whether the write worked.
    const rvf::Status status = reader.ReadMp3([&](const uint8_t* data, size_t size) {
        out.write(reinterpret_cast<const char*>(data), std::streamsize(size));
        return bool(out);
    });
    // Closing flushes what the stream still buffers, so a write that fails only then, as on a full
    // disk, shows in the state tested next.
    out.close();
    return status && out;
}

}  // namespace

int main(int argc, char** argv)
{
    Options options;
    if (!ParseOptions(argc, argv, options)) {
        std::cerr << kUsage;
        return kExitFailure;
    }
    int exitStatus = kExitPlayable;
    // One bad file does not stop the run: its failure is kept in exitStatus and the next file
    // still gets its turn.
    for (size_t n = 0; n < options.files.size(); ++n) {
        const std::string& path = options.files[n];
        rvf::Reader reader;
        const rvf::Status opened = reader.Open(path);
        if (!opened) {
            std::cerr << "rvfinfo: " << opened.message << "\n";
            exitStatus = kExitFailure;
            continue;
        }
        std::cout << path << "\n";
        if (!options.quiet) {
            PrintHeader(reader.GetHeader(), std::cout);
            PrintSummary(reader, std::cout);
        }
        PrintVerdict(reader, std::cout);
        // A broken file changes the status only while nothing worse has happened. Its exports are
        // still attempted below.
        if (!reader.Playable() && exitStatus == kExitPlayable)
            exitStatus = kExitBroken;
        if (!options.framesFolder.empty() && !ExportFrames(reader, options.framesFolder, Stem(path))) {
            std::cerr << "rvfinfo: could not write the frames of \"" << path << "\" into \"" << options.framesFolder
                      << "\"\n";
            exitStatus = kExitFailure;
        }
        if (!options.mp3Path.empty()) {
            std::string target = options.mp3Path;
            // With several inputs the name always ends in .mp3, whatever extension was given:
            // "a.bin" becomes "a-1.mp3" for the first file. With one input the name is used
            // unchanged.
            if (options.files.size() > 1)
                target = WithoutExtension(options.mp3Path) + "-" + std::to_string(n + 1) + ".mp3";
            if (!ExportMp3(reader, target)) {
                std::cerr << "rvfinfo: could not write the sound of \"" << path << "\" to \"" << target << "\"\n";
                exitStatus = kExitFailure;
            }
        }
        using Show = rvf::Status (*)(const rvf::Reader&, const std::string&, const std::string&);
        // Both exports share one signature, so one loop handles their empty targets, numbered
        // names and errors. A failed preview does not keep the sheet from being written.
        for (const auto& [target, show] : {std::pair<std::string, Show>{options.previewPath, rvfinfo::WritePreview},
                                           std::pair<std::string, Show>{options.sheetPath, rvfinfo::WriteSheet}}) {
            if (target.empty())
                continue;
            const rvf::Status written = show(reader, path, OutputFor(target, n, options.files.size()));
            if (!written) {
                std::cerr << "rvfinfo: " << written.message << "\n";
                exitStatus = kExitFailure;
            }
        }
    }
    return exitStatus;
}
