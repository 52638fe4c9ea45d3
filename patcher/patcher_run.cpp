#include <exception>
#include <string>

#include "patcher/exits.h"
#include "patcher/run_locks.h"
#include "patcher/steps.h"

namespace patcher {

namespace {

// One line on standard error naming a failure that no step expected; the transcript on standard
// output is left as it stands.
void ExplainUnexpectedFailure(platform::Console& console, std::string_view what) {
  Screen(console).Explain("unexpected failure" + std::string(what));
}

// Checks, asks and carries out; a test or a copy at the prompt checks again.
[[noreturn]] void MainLoop(RunContext& run, PatchPlan& plan, ResolvedTarget& target,
                           const InterruptedCommits& interrupted) {
  for (;;) {
    LockSources(run, plan);  // a source that a copy has replaced is locked anew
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
    LockSources(run, plan);
    ResolvedTarget target = ResolveTarget(run, plan);
    const InterruptedCommits interrupted = FindInterruptedCommits(run, plan, target);
    MainLoop(run, plan, target, interrupted);
  } catch (const RunFinished& finished) {
    return finished.ExitCode;
  } catch (const SilentAbort&) {
    // An error that has been reported on the screen: the run ends with 0.
  } catch (const std::exception& failure) {
    // The run-wide catch: an unexpected failure ends with 0 as an abort does, and is named.
    ExplainUnexpectedFailure(console, std::string(": ") + failure.what());
  } catch (...) {
    ExplainUnexpectedFailure(console, " of an unknown kind");
  }
  return 0;
}

int RunPatcher(platform::Console& console, const std::vector<std::string>& arguments) {
  return RunPatcher(console, arguments, PlatformProcessServices());
}

}  // namespace patcher
