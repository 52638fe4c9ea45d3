#include "patcher/patcher_run.h"

#include <exception>
#include <optional>
#include <string>
#include <type_traits>
#include <utility>
#include <variant>

#include "patcher/backup_transcript.h"
#include "patcher/check_pass.h"
#include "patcher/check_transcript.h"
#include "patcher/command_prompt.h"
#include "patcher/commit_transcript.h"
#include "patcher/interrupted_commit_transcript.h"
#include "patcher/open_transcript.h"
#include "patcher/patch_job.h"
#include "patcher/prompt_transcript.h"
#include "patcher/resolve_target.h"
#include "patcher/run_end.h"
#include "patcher/run_locks.h"
#include "patcher/selection_transcript.h"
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

// The run's end where a step ended it or the output was lost on the way: a step goes on after
// a failed write, and the next step must not start for nobody to see.
template <typename Result>
std::optional<RunEnd> EndAfter(const RunContext& run, const Result& step) {
  if constexpr (std::is_same_v<Result, Ending>) {
    if (step) return step.End();
  } else {
    if (step.Ended()) return step.End();
  }
  if (Ending lost = EndIfOutputLost(run.Out)) return lost.End();
  return std::nullopt;
}

// The exit code 0 of a run that ends before it starts (an answer to a request for information,
// a short command line), with standard error naming an output that took no text.
int EndUnstarted(platform::Console& console, const Screen& out) {
  if (Ending lost = EndIfOutputLost(out)) {
    ExplainUnexpectedFailure(console, ": " + std::get<UnexpectedFailure>(lost.End()).What);
  }
  return 0;
}

// Checks, asks and carries out; a test or a copy at the prompt checks again what it changed.
RunEnd MainLoop(RunContext& run, PatchPlan& plan, ResolvedTarget& target,
                const InterruptedCommits& interrupted) {
  const PatchJob job{run, plan, target};
  CheckTranscript checkWords(run.Out, run.Options.TwoPatches());
  BackupTranscript backupWords(job);
  SelectionTranscript selectionWords(run);
  PromptTranscript promptWords(run);
  HeldSources held;
  std::optional<BackupPresence> knownBackups;
  for (;;) {
    Step<CheckResult> check = CheckSources(job, {held, knownBackups}, checkWords);
    if (auto end = EndAfter(run, check)) return *end;
    TakeMeasuredSizes(plan, *check);
    if (run.Options.TwoPatches()) {
      if (auto end = EndAfter(run, SelectPatch(run, *check, held, selectionWords))) return *end;
    }
    Step<PromptAnswer> answer = RunCommandPrompt({job, *check, held, backupWords, promptWords});
    if (auto end = EndAfter(run, answer)) return *end;
    if (const auto* request = std::get_if<CarryOutRequest>(&*answer)) {
      return CarryOutCommand(job, interrupted, *check, std::move(held), *request);
    }
    const Rescan& rescan = std::get<Rescan>(*answer);
    knownBackups = AfterRescan(check->BackupPresent, rescan);
  }
}

// The steps in their order, up to the end of the run.
RunEnd RunSteps(RunContext& run) {
  OpenTranscript openWords(run.Out);
  Step<PatchPlan> plan = StartUp(run, openWords);
  if (auto end = EndAfter(run, plan)) return *end;
  if (auto end = EndAfter(run, LockSources(run, *plan))) return *end;
  Step<ResolvedTarget> target = ResolveTarget(run, *plan, openWords);
  if (auto end = EndAfter(run, target)) return *end;
  const Step<InterruptedCommits> interrupted = FindInterruptedCommits({run, *plan, *target});
  if (auto end = EndAfter(run, interrupted)) return *end;
  // Finishing an interrupted replacement may have put new files under the sources' names.
  if (auto end = EndAfter(run, LockReplacedSources(run, *plan))) return *end;
  return MainLoop(run, *plan, *target, *interrupted);
}

}  // namespace

int RunPatcher(platform::Console& console, const std::vector<std::string>& arguments,
               const ProcessServices& processes) {
  try {
    Screen out(console);
    if (AnswerInformationRequest(out, arguments)) return EndUnstarted(console, out);
    if (arguments.size() < 3) {
      ExplainShortCommandLine(out, arguments);
      if (EndIfOutputLost(out)) return EndUnstarted(console, out);
      RunContext unstarted(console);
      return DrawRunEnd(unstarted, Failed{Outcome::kUnfinishedCommandLine});
    }
    RunContext run(console, ReadRunOptions(arguments), processes);
    const RunEnd end = RunSteps(run);
    // The files that the run has replaced keep no other run off while the end is shown.
    run.Locks.ReleaseReplaced();
    return DrawRunEnd(run, end);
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
