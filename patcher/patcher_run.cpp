#include "patcher/patcher_run.h"

#include <exception>
#include <optional>
#include <string>
#include <utility>
#include <variant>

#include "patcher/backup_transcript.h"
#include "patcher/check_pass.h"
#include "patcher/check_transcript.h"
#include "patcher/command_prompt.h"
#include "patcher/commit_transcript.h"
#include "patcher/interrupted_commit_transcript.h"
#include "patcher/patch_job.h"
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

// The backups a check found, and what a backup command left of them.
BackupPresence AfterRescan(BackupPresence present, const Rescan& rescan) {
  if (rescan.BackupAdded) present[static_cast<std::size_t>(*rescan.BackupAdded)] = true;
  return present;
}

// Checks, asks and carries out; a test or a copy at the prompt checks again what it changed.
RunEnd MainLoop(RunContext& run, PatchPlan& plan, ResolvedTarget& target,
                const InterruptedCommits& interrupted) {
  const PatchJob job{run, plan, target};
  CheckTranscript checkWords(run.Out, run.Options.TwoPatches());
  BackupTranscript backupWords(run);
  HeldSources held;
  std::optional<BackupPresence> knownBackups;
  for (;;) {
    Step<CheckResult> check = CheckSources(job, {held, knownBackups}, checkWords);
    if (check.Ended()) return check.End();
    TakeMeasuredSizes(plan, *check);
    if (run.Options.TwoPatches()) {
      if (Step<int> chosen = SelectPatch(run, *check, held); chosen.Ended()) return chosen.End();
    }
    Step<PromptAnswer> answer = RunCommandPrompt({job, *check, held, backupWords});
    if (answer.Ended()) return answer.End();
    if (const auto* request = std::get_if<CarryOutRequest>(&*answer)) {
      return CarryOutCommand(job, interrupted, *check, std::move(held), *request);
    }
    const Rescan& rescan = std::get<Rescan>(*answer);
    // A source that a copy has replaced is locked anew.
    if (rescan.SourcesReplaced) {
      if (Ending ending = LockSources(run, plan)) return ending.End();
    }
    knownBackups = AfterRescan(check->BackupPresent, rescan);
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
