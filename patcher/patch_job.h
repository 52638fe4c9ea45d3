#pragma once
// What every step after the target's resolution works on: the run, the patch and the target.
// Steps take it whole instead of three references that always travel together.

#include "patcher/patch_plan.h"
#include "patcher/run_context.h"
#include "patcher/target.h"

namespace patcher {

struct PatchJob {
  RunContext& Run;
  const PatchPlan& Plan;
  ResolvedTarget& Target;
};

}  // namespace patcher
