#include "patcher/run.h"

#include <algorithm>
#include <exception>
#include <optional>
#include <string>
#include <string_view>
#include <type_traits>
#include <utility>
#include <variant>
#include <vector>

#include "patcher/files/open.h"
#include "patcher/format_runs.h"
#include "patcher/outcomes.h"
#include "patcher/screen.h"
#include "patcher/setup/start_up.h"
#include "patcher/setup/target_resolution.h"
#include "patcher/steps/backups.h"
#include "patcher/steps/check.h"
#include "patcher/steps/commit.h"
#include "patcher/steps/dry_run.h"
#include "patcher/steps/leftovers.h"
#include "patcher/steps/prompt.h"
#include "patcher/steps/selection.h"
#include "platform/path.h"
#include "project_version.h"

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
  const CheckTranscript checkWords(run.Out, run.Options.TwoPatches());
  BackupTranscript backupWords(job);
  const SelectionTranscript selectionWords(run);
  const PromptTranscript promptWords(run);
  HeldSources held;
  std::optional<BackupPresence> knownBackups;
  for (;;) {
    Step<CheckResult> check = CheckSources(job, {held, knownBackups}, checkWords);
    if (auto end = EndAfter(run, check)) return *end;
    TakeMeasuredSizes(plan, *check);
    if (run.Options.TwoPatches()) {
      if (auto end = EndAfter(run, SelectPatch(run, *check, held, selectionWords))) return *end;
    }
    Step<PromptAnswer> answer = RunCommandPrompt(
        {job, *check, held, backupWords, promptWords, [&] { return promptWords.Answer(); }});
    if (auto end = EndAfter(run, answer)) return *end;
    if (const auto* request = std::get_if<CarryOutRequest>(&*answer)) {
      return CarryOutCommand(job, interrupted, *check, std::move(held), *request);
    }
    const Rescan& rescan = std::get<Rescan>(*answer);
    knownBackups = AfterRescan(check->BackupPresent, rescan);
  }
}

// --dry-run: the check pass, then what a commit would change instead of the prompt. What an
// interrupted command left is not touched: finishing it could write the target.
RunEnd DryRun(RunContext& run, PatchPlan& plan, ResolvedTarget& target) {
  const PatchJob job{run, plan, target};
  if (AnyLeftovers(job)) {
    run.Out.Explain(
        "an interrupted command left files beside the sources; a run without --dry-run finishes "
        "or removes them first, which may change the target. The changes shown are against the "
        "target as it is now.");
  }
  HeldSources held;
  const CheckTranscript checkWords(run.Out, run.Options.TwoPatches());
  Step<CheckResult> check = CheckSources(job, {held}, checkWords);
  if (auto end = EndAfter(run, check)) {
    LetGoOfEverything(job, held);  // while the error block waits for ENTER
    return *end;
  }
  TakeMeasuredSizes(plan, *check);
  return ShowChanges(job, *check, held, DryRunTranscript(run.Out));
}

// The steps in their order, up to the end of the run.
RunEnd RunSteps(RunContext& run) {
  const OpenTranscript openWords(run.Out);
  Step<PatchPlan> plan = StartUp(run, StartUpTranscript(run.Out));
  if (auto end = EndAfter(run, plan)) return *end;
  if (auto end = EndAfter(run, LockSources(run, *plan))) return *end;
  Step<ResolvedTarget> target = ResolveTarget(run, *plan, openWords);
  if (auto end = EndAfter(run, target)) return *end;
  if (run.Options.DryRun) return DryRun(run, *plan, *target);
  const Step<InterruptedCommits> interrupted = FindInterruptedCommits({run, *plan, *target});
  if (auto end = EndAfter(run, interrupted)) return *end;
  // Finishing an interrupted replacement may have put new files under the sources' names.
  if (auto end = EndAfter(run, LockReplacedSources(run, *plan))) return *end;
  return MainLoop(run, *plan, *target, *interrupted);
}

}  // namespace

int RunPatcher(platform::Console& console, const std::vector<std::string>& given,
               const ProcessServices& processes) {
  int failedExitCode = 0;  // an unexpected failure's
  try {
    Screen out(console);
    RunOptions options;
    const std::vector<std::string> arguments = TakeLongOptions(given, options);
    if (AnswerInformationRequest(out, arguments)) return EndUnstarted(console, out);
    if (NamesFormatOption(options)) {
      failedExitCode = kFormatRunRefused;
      return RunExportOrImport(console, given, processes);
    }
    if (arguments.size() < 3) {
      ExplainShortCommandLine(out, arguments);
      if (EndIfOutputLost(out)) return EndUnstarted(console, out);
      RunContext unstarted(console);
      return DrawRunEnd(unstarted, Failed{Outcome::kUnfinishedCommandLine});
    }
    RunContext run(console, ReadRunOptions(given), processes);
    const RunEnd end = RunSteps(run);
    // The files that the run has replaced keep no other run off while the end is shown.
    run.Locks.ReleaseReplaced();
    return DrawRunEnd(run, end);
  } catch (const std::exception& failure) {
    // The run-wide catch: an unexpected failure ends with 0 as an abort does (2 in an export or an
    // import, which report every failure so), and is named.
    ExplainUnexpectedFailure(console, std::string(": ") + failure.what());
  } catch (...) {
    ExplainUnexpectedFailure(console, " of an unknown kind");
  }
  return failedExitCode;
}

int RunPatcher(platform::Console& console, const std::vector<std::string>& arguments) {
  return RunPatcher(console, arguments, PlatformProcessServices());
}

ProcessServices PlatformProcessServices() {
  ProcessServices services;
  services.ListProcesses = platform::ListProcesses;
  services.CurrentProcessId = platform::CurrentProcessId;
  services.OpenProcess = platform::OpenProcessMemory;
  return services;
}

// "--help", "-h", "/?" and "--version" as the only argument: the usage text or the version, on
// standard output, exit code 0. Any other short command line is left to the start-up.
namespace {

constexpr std::string_view kVersionLine = "Tavrolinde " PROJECT_VERSION_TEXT;

bool AsksForUsage(std::string_view argument) {
  return argument == "--help" || argument == "-h" || argument == "/?";
}

// A file target must hold the separator: "./game.bin" here, ".\game.bin" on Windows.
std::string FileTargetExample() {
  return std::string(".") + platform::kDirectorySeparator + "game.bin";
}

// The usage text up to the prompt's commands.
std::vector<std::string> ArgumentLines() {
  return {
      std::string(kVersionLine) + ": applies a patch to a file or to a running process's memory.",
      "",
      "Usage: Tavrolinde patch offset target [answer]",
      "",
      "  patch   the patch data file: one line \"offset source-file\" per source",
      "          *patch*   forced mode: writes every source and keeps no backups",
      "          one*two   toggles between two alternative patches",
      "  offset  added to each offset (decimal, or hexadecimal: 1A0h, $1A0, 0x1A0)",
      "  target  a file, as a path with \"" + std::string(1, platform::kDirectorySeparator) +
          "\" in it (" + FileTargetExample() + "),",
      "          or a running process: its executable name or process id",
      "  answer  answers the prompt, for scripts (\"*\" stands for ENTER)",
      "",
      "Options, anywhere on the command line:",
      "  --dry-run  checks, then, instead of the prompt, shows for each source that",
      "             differs the target address of its first differing byte and up",
      "             to 16 bytes from there, old -> new (\"Change:\"); writes nothing",
      "  --disc     the target is a CD image (.cue, .bin or .iso): offsets count the",
      "             disc's data bytes, and the offset (or a line's",
      "             \"DATA/FILE.BIN:offset\") may name a file on it",
      "  --export FILE, --from N, --description TEXT, --import FILE DIR",
      "             patch files (below; a first value may also follow \"=\", as in",
      "             --export=FILE); not with --dry-run",
      "",
      "Commands at the prompt (backups are the files source.0 to source.9):",
  };
}

std::vector<std::string> UsageLines() {
  std::vector<std::string> lines = ArgumentLines();
  for (std::string& line : PromptUsageLines()) lines.push_back(std::move(line));
  lines.insert(lines.end(), {
                                "",
                                "Patch files, written without a question:",
                                "  Tavrolinde patch offset target --export FILE [--from N] "
                                "[--description TEXT]",
                                "          writes FILE, a PPF 3.0 (.ppf, with undo data) or an "
                                "IPS (.ips),",
                                "          that turns the target as backup N (0 unless given) "
                                "holds it",
                                "          into the target as it is now",
                                "  Tavrolinde --import FILE DIR",
                                "          turns a PPF, an IPS or a list of cheat codes into a "
                                "patch run from DIR",
                                "          (a new or empty folder): patch.txt, its sources and, "
                                "from a PPF 3.0's",
                                "          undo data, each source's backup 0",
                                "",
                                "Exit code: 1 after a completed commit, 0 otherwise; "
                                "--export and --import:",
                                "0 when the file or folder is written, 2 when refused.",
                                "More: USER_GUIDE.md, installed with the programs "
                                "(" PROJECT_DOC_FOLDER_TEXT ").",
                            });
  return lines;
}

void PrintLines(Screen& out, const std::vector<std::string>& lines) {
  for (const std::string& line : lines) {
    out.Put(line);
    out.NewLines(1);
  }
}

bool IsInformationRequest(std::string_view argument) {
  return AsksForUsage(argument) || argument == "--version";
}

}  // namespace

void ExplainShortCommandLine(Screen& out, const std::vector<std::string>& arguments) {
  if (arguments.empty()) {
    out.Explain("no arguments given: this is a console program; run it from a command prompt.");
  } else if (std::any_of(arguments.begin(), arguments.end(), IsInformationRequest)) {
    out.Explain("\"--help\", \"-h\", \"/?\" and \"--version\" work only as the only argument.");
  } else {
    out.Explain("too few arguments: " + std::to_string(arguments.size()) +
                " given, at least 3 needed.");
  }
  out.Explain("usage: Tavrolinde patch offset target [answer]");
  out.Explain("for example: Tavrolinde patch.txt 0 " + FileTargetExample());
  out.Explain("\"Tavrolinde --help\" explains each argument and the commands.");
}

bool AnswerInformationRequest(Screen& out, const std::vector<std::string>& arguments) {
  if (arguments.size() != 1) return false;
  if (arguments[0] == "--version") {
    PrintLines(out, {std::string(kVersionLine)});
  } else if (AsksForUsage(arguments[0])) {
    PrintLines(out, UsageLines());
  } else {
    return false;
  }
  return true;
}

}  // namespace patcher
