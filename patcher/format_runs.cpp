// --export and --import as runs: an export goes through the start-up, the target's resolution and
// what interrupted commands left, as a commit does, and then writes its file instead of checking
// and asking; an import needs none of these.
#include "patcher/format_runs.h"

#include <algorithm>
#include <string_view>
#include <utility>
#include <variant>

#include "formats/import_front.h"
#include "patcher/outcomes.h"
#include "patcher/patch_formats/patch_formats.h"
#include "patcher/screen.h"
#include "patcher/setup/start_up.h"
#include "patcher/setup/target_resolution.h"
#include "patcher/steps/leftovers.h"
#include "platform/path.h"

namespace patcher {

namespace {

void PrintLines(Screen& out, const std::vector<std::string>& lines) {
  for (const std::string& line : lines) {
    out.Put(line);
    out.NewLines(1);
  }
}

// The exit code after the lines are out: a refusal, or standard output lost on the way, is 2.
int ExitCodeAfter(Screen& out, bool written) {
  if (Ending lost = EndIfOutputLost(out)) {
    out.Explain("unexpected failure: " + std::get<UnexpectedFailure>(lost.End()).What);
    return kFormatRunRefused;
  }
  return written ? 0 : kFormatRunRefused;
}

int RunImport(platform::Console& console, const RunOptions& options) {
  Screen out(console);
  const std::string& patchFile = options.Import[0];
  const std::string& folder = options.Import[1];
  const formats::ImportOutcome outcome = formats::ImportPatchFolder(patchFile, folder);
  PrintLines(out, ImportWords(outcome, patchFile, folder));
  return ExitCodeAfter(out, outcome.End == formats::ImportEnd::kImported);
}

// The patch data file's name without its folder: the description a release has by default.
std::string BareName(const std::string& name) {
  const auto slash = std::find_if(name.rbegin(), name.rend(), platform::IsDirectorySeparator);
  return std::string(slash.base(), name.end());
}

ExportRequest RequestOf(const RunOptions& options) {
  ExportRequest request;
  request.File = options.Export[0];
  if (!options.From.empty()) request.From = options.From[0];
  request.Description =
      options.Description.empty() ? BareName(options.PatchArg) : options.Description[0];
  request.RunFiles = {options.PatchArg};
  request.TwoPatches = options.TwoPatchForm;
  request.Answer = options.BatchRequest;
  request.FileTarget =
      options.Disc || NamesFileTarget(options.TargetArg, platform::kDirectorySeparator);
  return request;
}

// The first interrupted command that may have left the target half patched.
std::optional<int> FirstInterrupted(const InterruptedCommits& interrupted) {
  for (int number = 0; number < kBackupCount; ++number) {
    if (interrupted[static_cast<std::size_t>(number)]) return number;
  }
  return std::nullopt;
}

using ExportEnd = std::variant<RunEnd, ExportEvent>;

// The steps of a commit up to the target and its leftovers, then the export itself.
ExportEnd ExportSteps(RunContext& run, const ExportRequest& request) {
  Step<PatchPlan> plan = StartUp(run, StartUpTranscript(run.Out));
  if (plan.Ended()) return plan.End();
  if (Ending locked = LockSources(run, *plan)) return locked.End();
  Step<ResolvedTarget> target = ResolveTarget(run, *plan, OpenTranscript(run.Out));
  if (target.Ended()) return target.End();
  const Step<InterruptedCommits> interrupted = FindInterruptedCommits({run, *plan, *target});
  if (interrupted.Ended()) return interrupted.End();
  if (const std::optional<int> number = FirstInterrupted(*interrupted)) {
    return exporting::Interrupted{*number};
  }
  return ExportPatch(*plan, *target, request);
}

int RunExport(platform::Console& console, const std::vector<std::string>& given,
              const ProcessServices& processes) {
  RunContext run(console, ReadRunOptions(given), processes);
  const ExportRequest request = RequestOf(run.Options);
  if (const std::optional<ExportEvent> refused = RefuseExportRequest(request)) {
    PrintLines(run.Out, ExportWords(*refused));
    return ExitCodeAfter(run.Out, false);
  }
  const ExportEnd end = ExportSteps(run, request);
  if (const auto* stopped = std::get_if<RunEnd>(&end)) {
    DrawRunEnd(run, *stopped);  // the error block, without a wait: an export asks nothing
    return kFormatRunRefused;
  }
  const ExportEvent& event = std::get<ExportEvent>(end);
  run.Out.NewLines(1);
  PrintLines(run.Out, ExportWords(event));
  run.Locks.ReleaseReplaced();
  return ExitCodeAfter(run.Out, std::holds_alternative<exporting::Written>(event));
}

}  // namespace

bool NamesFormatOption(const RunOptions& options) {
  return !options.IncompleteOption.empty() || !options.Export.empty() || !options.From.empty() ||
         !options.Description.empty() || !options.Import.empty();
}

std::optional<std::vector<std::string>> FormatOptionsMisused(
    const std::vector<std::string>& positional, const RunOptions& options) {
  if (options.IncompleteOption == "--import") {
    return std::vector<std::string>{"--import needs two values: --import FILE DIR."};
  }
  if (!options.IncompleteOption.empty()) {
    return std::vector<std::string>{options.IncompleteOption + " needs a value after it."};
  }
  if (!options.Import.empty()) {
    if (positional.empty() && options.Export.empty() && options.From.empty() &&
        options.Description.empty() && !options.Disc && !options.DryRun) {
      return std::nullopt;
    }
    return std::vector<std::string>{
        "--import FILE DIR stands alone: it takes no patch, offset, target or other option."};
  }
  if (options.Export.empty()) {
    return std::vector<std::string>{"--from and --description go with --export FILE."};
  }
  if (options.DryRun) {
    // An export leaves the target as it is: writing FILE is all it does.
    return std::vector<std::string>{
        "--dry-run and --export do not go together: an export writes only FILE and leaves the "
        "target as it is.",
        "Without --export, --dry-run shows what a commit would change."};
  }
  return std::nullopt;
}

int RunExportOrImport(platform::Console& console, const std::vector<std::string>& given,
                      const ProcessServices& processes) {
  Screen out(console);
  RunOptions options;
  const std::vector<std::string> positional = TakeLongOptions(given, options);
  if (const auto misuse = FormatOptionsMisused(positional, options)) {
    for (const std::string& reason : *misuse) out.Explain(reason);
    out.Explain("\"Tavrolinde --help\" explains the options.");
    return kFormatRunRefused;
  }
  if (!options.Import.empty()) return RunImport(console, options);
  if (positional.size() < 3) {
    ExplainShortCommandLine(out, positional);
    return kFormatRunRefused;
  }
  return RunExport(console, given, processes);
}

}  // namespace patcher
