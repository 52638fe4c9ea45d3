#pragma once
// The beginning of every run: the banner, the header lines, the patch data files and the base
// offset; ends after the "Target: " line.

#include <string>
#include <vector>

#include "patcher/open_files.h"
#include "patcher/patch_plan.h"
#include "patcher/run_end.h"
#include "patcher/run_options.h"

namespace patcher {

// The options that the command line gives (at least three arguments): the patch argument split
// into its mode and files.
RunOptions ReadRunOptions(const std::vector<std::string>& arguments);

// Prints the start of the transcript and reads the patch data files into the plan; a patch data
// file that cannot be opened is told to `report`.
Step<PatchPlan> StartUp(RunContext& run, OpenReport& report);

}  // namespace patcher
