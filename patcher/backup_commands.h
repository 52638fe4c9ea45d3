#pragma once
// The backup commands of the prompt: "--", "+X" and "+XY".

#include "patcher/check_pass.h"
#include "patcher/patch_plan.h"
#include "patcher/run_end.h"
#include "patcher/target.h"

namespace patcher {

// Deletes every backup; the run always ends, with what it did.
RunEnd DeleteAllBackups(RunContext& run, const PatchPlan& plan, const ResolvedTarget& target,
                        CheckResult& check);
// Tests backup `number` against the target; a batch run ends, an interactive one checks again.
Ending TestBackup(RunContext& run, const PatchPlan& plan, ResolvedTarget& target,
                  CheckResult& check, int number);
// Copies backup `from` to `to` (kSourceFiles names the source files); a batch run ends.
Ending CopyBackup(RunContext& run, const PatchPlan& plan, ResolvedTarget& target,
                  CheckResult& check, int from, int to);

}  // namespace patcher
