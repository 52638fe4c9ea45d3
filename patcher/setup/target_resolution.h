#pragma once
// The pieces of target resolution that depend only on the target's text.

#include <cstdint>
#include <string>
#include <string_view>

#include "patcher/files/open.h"
#include "patcher/files/patch_plan.h"
#include "patcher/files/target.h"
#include "patcher/outcomes.h"
#include "patcher/run.h"

namespace patcher {

// Turns the target argument into the open target (refusing one that is a source of the plan or
// smaller than its base offset). A file target that cannot be opened, for reading (the run ends)
// or for writing (the run goes on), is told to `tell`.
Step<ResolvedTarget> ResolveTarget(RunContext& run, const PatchPlan& plan,
                                   const Tell<UnopenedFile>& tell);

// Whether process `pid` still runs as the process that the target `name` named (its executable's
// name, or its id): false once it has ended, also when its id now belongs to another executable.
// When the process list cannot be had it counts as running: nothing is given up on a guess.
bool ProcessStillRuns(RunContext& run, std::uint32_t pid, const std::string& name);

// A target that contains the directory separator names a file; any other names a process.
bool NamesFileTarget(std::string_view target, char separator);

// The file name without surrounding blanks and separators, never shorter than one character.
// A leading '/' stays, since on POSIX it makes the path absolute; a leading '\' goes, so that
// "\game.bin" means game.bin in the current directory.
std::string StripFileTarget(std::string_view target, char separator);

// The process name or id without leading and trailing blanks and control characters.
std::string TrimProcessTarget(std::string_view target);

}  // namespace patcher
