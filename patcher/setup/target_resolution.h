#pragma once
// The pieces of target resolution that depend only on the target's text.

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
// or for writing (the run goes on), is told to `tell`. On a disc (--disc) the plan's offsets
// that name files on it become their data offsets.
Step<ResolvedTarget> ResolveTarget(RunContext& run, PatchPlan& plan,
                                   const Tell<UnopenedFile>& tell);

// A target that contains the directory separator names a file; any other names a process.
bool NamesFileTarget(std::string_view target, char separator);

// The file name without surrounding blanks and separators, never shorter than one character.
// A leading '/' stays, since on POSIX it makes the path absolute; a leading '\' goes, so that
// "\game.bin" means game.bin in the current directory.
std::string StripFileTarget(std::string_view target, char separator);

// The process name or id without leading and trailing blanks and control characters.
std::string TrimProcessTarget(std::string_view target);

}  // namespace patcher
