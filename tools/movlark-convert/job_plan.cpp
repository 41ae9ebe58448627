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
        job.shownOutput = options.output.empty() ? engine::DerivedOutputPath(input) : options.output;
        job.request.settings.inputPath = Absolute(input);
        job.request.settings.outputPath = Absolute(job.shownOutput);
        job.request.settings.frameRateText = options.frameRateText;
        job.request.settings.replaceOutput = options.force;
        job.request.settings.soundTrack = options.soundTrack;
        if (!outputs.insert(SameFileKey(job.request.settings.outputPath)).second)
            job.refusal = "Another input of this run has the same output file.";
        jobs.push_back(std::move(job));
    }
    return jobs;
}

}  // namespace cli
