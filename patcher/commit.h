#pragma once
// Carrying out the accepted command: commit, restore or rebuild. Every way ends the run.

#include "patcher/check_pass.h"
#include "patcher/interrupted_commit.h"
#include "patcher/patch_plan.h"
#include "patcher/run_end.h"
#include "patcher/target.h"

namespace patcher {

// The backup number of a request that rebuilds the source files from the target.
inline constexpr int kRebuild = kSourceFiles;

// What the prompt hands to CarryOutCommand: commit with backup N, restore backup N, or rebuild.
struct CarryOutRequest {
  int SelectedBackup = 0;  // kRebuild: rebuild the sources from the target
  bool RestoreRequested = false;
  bool operator==(const CarryOutRequest&) const = default;
};

// Before backup N (or kSourceFiles) is replaced by other bytes, when it holds bytes that neither
// the target nor any other backup holds, an interactive run asks once more ("n" cancels the run)
// and a batch run says so on standard error and goes on.
Ending ConfirmReplacingOnlyCopy(RunContext& run, const PatchPlan& plan, ResolvedTarget& target,
                                const CheckResult& check, int number);

// Takes over the sources that the check holds: the commit writes them, a restore or a rebuild
// releases them first.
RunEnd CarryOutCommand(RunContext& run, const PatchPlan& plan, ResolvedTarget& target,
                       const InterruptedCommits& interrupted, const CheckResult& check,
                       HeldSources held, CarryOutRequest request);

}  // namespace patcher
