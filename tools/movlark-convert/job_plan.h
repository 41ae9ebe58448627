// The jobs of one run: what each input becomes, before any of them starts.
#pragma once

#include "tools/movlark-convert/cli_options.h"
#include "tools/movlark-convert/job_runner.h"

#include <string>
#include <vector>

namespace cli {

struct PlannedJob {
    std::string shownInput;   // as the user wrote it
    std::string shownOutput;  // as the user wrote it, or derived from the input (inside -O's folder)
    size_t number = 1;        // its place among the inputs, from 1
    size_t count = 1;         // how many inputs the run has
    JobRequest request;
    // Why the job fails without being started; empty for a job to run.
    std::string refusal;
};

// One job per input, in the order given; with -O each output is the
// derived file name inside that folder. A later input whose output is the
// output of an earlier one is refused, so that no finished file is replaced
// by another of the same run.
std::vector<PlannedJob> PlanJobs(const Options& options);

}  // namespace cli
