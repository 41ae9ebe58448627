/*
 * Turns the parsed options into a list of jobs without opening or creating a file. Each job keeps
 * the names as the user wrote them for display, while its request gets absolute paths and the
 * settings shared by the run. A set of resolved output paths spans the loop, and an input that
 * meets a path already in it stays in the list with a refusal text.
 */
#include "tools/movlark-convert/job_plan.h"

#include "engine/output_name.h"

#include <filesystem>
#include <set>

namespace cli {

namespace {

// The recipe wants paths with a directory part; the user may give a bare
// name in the current directory.
std::string Absolute(const std::string& path)
{
    std::error_code error;
    const std::filesystem::path absolute = std::filesystem::absolute(path, error);
    return error ? path : absolute.string();
}

// The output's file name under `folder`, spelt as the user spelt the folder.
std::string InFolder(const std::string& folder, const std::string& path)
{
    const std::string name = std::filesystem::path(path).filename().string();
    return folder.ends_with('/') ? folder + name : folder + "/" + name;
}

// Resolves links in the part of the path that exists and tidies the rest by text, so an output not
// yet written has a key too: "/v/a/../x.rvf" and "/v/x.rvf" give the same one if "/v/a" is a plain
// folder.
std::string SameFileKey(const std::string& absolutePath)
{
    std::error_code error;
    const std::filesystem::path canonical = std::filesystem::weakly_canonical(absolutePath, error);
    return error ? std::filesystem::path(absolutePath).lexically_normal().string() : canonical.string();
}

}  // namespace

std::vector<PlannedJob> PlanJobs(const Options& options)
{
    std::vector<PlannedJob> jobs;
    std::set<std::string> outputs;
    for (const std::string& input : options.inputs) {
        PlannedJob job;
        job.shownInput = input;
        job.number = jobs.size() + 1;
        job.count = options.inputs.size();
        // -o wins over -O, and under -o every input after the first meets the same key below and
        // is refused.
        job.shownOutput = !options.output.empty()      ? options.output
                          : options.outputDir.empty() ? engine::DerivedOutputPath(input)
                                                       : InFolder(options.outputDir, engine::DerivedOutputPath(input));
        job.request.settings.inputPath = Absolute(input);
        job.request.settings.outputPath = Absolute(job.shownOutput);
        job.request.settings.frameRateText = options.frameRateText;
        job.request.settings.replaceOutput = options.force;
        job.request.skipExisting = options.noClobber;
        job.request.settings.soundKbps = options.soundKbps;
        job.request.settings.partStartNs = options.startNs;
        job.request.settings.partLengthNs = options.durationNs;
        job.request.settings.soundTrack = options.soundTrack;
        job.request.settings.crop = options.crop;
        if (!outputs.insert(SameFileKey(job.request.settings.outputPath)).second)
            job.refusal = "Another input of this run has the same output file.";
        jobs.push_back(std::move(job));
    }
    return jobs;
}

}  // namespace cli
