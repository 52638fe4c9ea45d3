#include "patcher/patcher_run.h"

#include <exception>
#include <string>

#include "patcher/check_pass.h"
#include "patcher/command_prompt.h"
#include "patcher/commit_transcript.h"
#include "patcher/interrupted_commit_transcript.h"
#include "patcher/resolve_target.h"
#include "patcher/run_end.h"
#include "patcher/run_locks.h"
#include "patcher/start_up.h"
#include "patcher/two_patch_selection.h"
#include "patcher/usage.h"

namespace patcher {

namespace {

// One line on standard error naming a failure that no step expected; the transcript on standard
// output is left as it stands.
void ExplainUnexpectedFailure(platform::Console& console, std::string_view what) {
  Screen(console).Explain("unexpected failure" + std::string(what));
}

// Checks, asks and carries out; a test or a copy at the prompt checks again.
RunEnd MainLoop(RunContext& run, PatchPlan& plan, ResolvedTarget& target,
                const InterruptedCommits& interrupted) {
  for (;;) {
    // A source that a copy has replaced is locked anew.
    if (Ending ending = LockSources(run, plan)) return ending.End();
    Step<CheckResult> check = CheckSources(run, plan, target);
    if (check.Ended()) return check.End();
    if (run.Options.TwoPatches()) {
      if (Step<int> chosen = SelectPatch(run, *check); chosen.Ended()) return chosen.End();
    }
    Step<std::optional<CarryOutRequest>> request = RunCommandPrompt(run, plan, target, *check);
    if (request.Ended()) return request.End();
    if (*request) return CarryOutCommand({run, plan, target}, interrupted, *check, **request);
  }
}

// The steps in their order, up to the end of the run.
RunEnd RunSteps(RunContext& run) {
  Step<PatchPlan> plan = StartUp(run);
  if (plan.Ended()) return plan.End();
  if (Ending ending = LockSources(run, *plan)) return ending.End();
  Step<ResolvedTarget> target = ResolveTarget(run, *plan);
  if (target.Ended()) return target.End();
  const Step<InterruptedCommits> interrupted = FindInterruptedCommits({run, *plan, *target});
  if (interrupted.Ended()) return interrupted.End();
  return MainLoop(run, *plan, *target, *interrupted);
}

}  // namespace

int RunPatcher(platform::Console& console, const std::vector<std::string>& arguments,
               const ProcessServices& processes) {
  try {
    Screen out(console);
    if (AnswerInformationRequest(out, arguments)) return 0;
    if (arguments.size() < 3) {
      ExplainShortCommandLine(out, arguments);
      RunContext unstarted(console);
      return DrawRunEnd(unstarted, Failed{Outcome::kUnfinishedCommandLine});
    }
    RunContext run(console, ReadRunOptions(arguments), processes);
    return DrawRunEnd(run, RunSteps(run));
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
