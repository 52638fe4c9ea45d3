#pragma once
// The beginning of every run: the banner, the header lines, the patch data files and the base
// offset; ends after the "Target: " line.

#include <string>
#include <vector>

#include "patcher/files/open.h"
#include "patcher/files/patch_plan.h"
#include "patcher/outcomes.h"
#include "patcher/run.h"
#include "patcher/screen.h"

namespace patcher {

// The options that the command line gives (at least three arguments): the patch argument split
// into its mode and files.
RunOptions ReadRunOptions(const std::vector<std::string>& arguments);

// Prints the start of the transcript and reads the patch data files into the plan; a patch data
// file that cannot be opened is told to `tell`.
Step<PatchPlan> StartUp(RunContext& run, const Tell<UnopenedFile>& tell);

// Locks every source of the plan (first and second patch) that this run does not hold yet; also
// the file that a rename has put under a source's name since. Ends the run with
// "can`t open source file: ..." when another run holds one.
Ending LockSources(RunContext& run, const PatchPlan& plan);
// After this run has put new files under its sources' names: locks them, then lets go of the
// files they replaced.
Ending LockReplacedSources(RunContext& run, const PatchPlan& plan);
// Locks a file target; ends the run with "can`t open target file: ..." when another run holds it.
Ending LockTargetFile(RunContext& run, const std::string& name);

}  // namespace patcher
