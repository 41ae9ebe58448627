// rvfinfo FILE...: prints what a Rockbox video file holds and whether the
// device's player can walk it; can export its frames and its sound.
#include "exports.h"
#include "json_report.h"
#include "options.h"
#include "preview.h"
#include "report.h"
#include "sheet.h"

#include "rvf/reader.h"

#include <iostream>
#include <utility>
#include <string>
#include <vector>

#ifndef MOVLARK_VERSION_STRING
#define MOVLARK_VERSION_STRING "unknown"
#endif

namespace {

constexpr int kExitPlayable = 0;
constexpr int kExitBroken = 1;
constexpr int kExitFailure = 2;

void Fail(int& exitStatus, const std::string& message)
{
    std::cerr << "rvfinfo: " << message << "\n";
    exitStatus = kExitFailure;
}

}  // namespace

int main(int argc, char** argv)
{
    const rvfinfo::Command command = rvfinfo::ParseCommandLine(std::vector<std::string>(argv + 1, argv + argc));
    switch (command.action) {
    case rvfinfo::Command::Action::Help:
        std::cout << rvfinfo::UsageText();
        return kExitPlayable;
    case rvfinfo::Command::Action::Version:
        std::cout << "rvfinfo " << MOVLARK_VERSION_STRING << "\n";
        return kExitPlayable;
    case rvfinfo::Command::Action::UsageError:
        std::cerr << "rvfinfo: " << command.error << "\nTry 'rvfinfo --help' for more information.\n";
        return kExitFailure;
    case rvfinfo::Command::Action::Check:
        break;
    }
    const rvfinfo::Options& options = command.options;

    int exitStatus = kExitPlayable;
    for (size_t n = 0; n < options.files.size(); ++n) {
        const std::string& path = options.files[n];
        rvf::Reader reader;
        const rvf::Status opened = reader.Open(path);
        if (!opened) {
            if (options.json)
                std::cout << JsonError(path, opened.message) << std::endl;
            Fail(exitStatus, opened.message);
            continue;
        }
        if (options.json) {
            std::cout << JsonReport(path, reader) << std::endl;
        } else {
            std::cout << path << "\n";
            if (!options.quiet) {
                PrintHeader(reader.GetHeader(), std::cout);
                PrintSummary(reader, std::cout);
            }
            PrintVerdict(reader, std::cout);
        }
        if (!reader.Playable() && exitStatus == kExitPlayable)
            exitStatus = kExitBroken;
        std::string error;
        if (!options.framesFolder.empty() && !ExportFrames(reader, options.framesFolder, Stem(path), error))
            Fail(exitStatus, "could not write the frames of \"" + path + "\" into \"" + options.framesFolder +
                                 "\": " + error);
        if (!options.mp3Path.empty()) {
            std::string target = options.mp3Path;
            if (options.files.size() > 1)
                target = WithoutExtension(options.mp3Path) + "-" + std::to_string(n + 1) + ".mp3";
            if (!ExportMp3(reader, target, error))
                Fail(exitStatus, "could not write the sound of \"" + path + "\" to \"" + target + "\": " + error);
        }
        using Show = rvf::Status (*)(const rvf::Reader&, const std::string&, const std::string&);
        for (const auto& [target, show] : {std::pair<std::string, Show>{options.previewPath, rvfinfo::WritePreview},
                                           std::pair<std::string, Show>{options.sheetPath, rvfinfo::WriteSheet}}) {
            if (target.empty())
                continue;
            const rvf::Status written = show(reader, path, OutputFor(target, n, options.files.size()));
            if (!written)
                Fail(exitStatus, written.message);
        }
    }
    return exitStatus;
}
