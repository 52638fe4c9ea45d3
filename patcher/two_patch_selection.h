#pragma once
// Two-patch mode: which of the two patches is committed.

#include "patcher/check_pass.h"
#include "patcher/run_end.h"

namespace patcher {

// Picks one of the two patches; only its sources stay held. Returns the chosen patch, 1 or 2.
Step<int> SelectPatch(RunContext& run, const CheckResult& check, HeldSources& held);

}  // namespace patcher
