#include "patcher/exits.h"
#include "patcher/steps.h"

namespace patcher {

namespace {

// Checks, asks and carries out; a test or a copy at the prompt checks again.
[[noreturn]] void MainLoop(RunContext& run, PatchPlan& plan, ResolvedTarget& target,
                           const InterruptedCommits& interrupted) {
  for (;;) {
    CheckResult check = CheckSources(run, plan, target);
    if (run.Options.TwoPatches()) SelectPatch(run, check);
    const std::optional<CarryOutRequest> request = RunCommandPrompt(run, plan, target, check);
    if (request) CarryOutCommand(run, plan, target, interrupted, check, *request);
  }
}

}  // namespace

int RunPatcher(platform::Console& console, const std::vector<std::string>& arguments,
               const ProcessServices& processes) {
  try {
    RunContext run(console, processes);
    PatchPlan plan = StartUp(run, arguments);
    ResolvedTarget target = ResolveTarget(run, plan);
    const InterruptedCommits interrupted = FindInterruptedCommits(run, plan, target);
    MainLoop(run, plan, target, interrupted);
  } catch (const RunFinished& finished) {
    return finished.ExitCode;
  } catch (...) {
    // The run-wide catch: every abort and unexpected failure ends silently with 0.
  }
  return 0;
}

int RunPatcher(platform::Console& console, const std::vector<std::string>& arguments) {
  return RunPatcher(console, arguments, PlatformProcessServices());
}

}  // namespace patcher
