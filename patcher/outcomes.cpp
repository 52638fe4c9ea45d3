#include "patcher/outcomes.h"

#include <iterator>

#include "patcher/run.h"
#include "patcher/screen.h"

namespace patcher {

namespace {

// "[auto exit]" for a batch run, which never waits; otherwise the wait for ENTER. The console's
// failure meanwhile ends the run instead.
Ending AutoExitOrWait(RunContext& run) {
  Screen& out = run.Out;
  if (run.Options.Exports()) return EndIfOutputLost(out);  // an export asks nothing
  if (run.Batch()) {
    out.Paint(LightCyan, "[auto exit]");
    out.EndLine();
    return EndIfOutputLost(out);
  }
  if (Ending lost = EndIfOutputLost(out)) return lost;
  if (const platform::Result<std::string> line = out.ReadLine(); !line) {
    return InputFailed(line.Error());
  }
  return {};
}

int ExplainConsoleFailure(RunContext& run, const UnexpectedFailure& failed) {
  run.Out.Explain("unexpected failure: " + failed.What);
  return 0;  // as the run-wide catch ends a failure that no step expects
}

// The exit code of a drawn final block, or the console's failure's where the console failed.
int EndOfDrawing(RunContext& run, Ending ending, int exitCode) {
  if (!ending) return exitCode;
  return ExplainConsoleFailure(run, std::get<UnexpectedFailure>(ending.End()));
}

int DrawFailed(RunContext& run, const Failed& failed) {
  Screen& out = run.Out;
  if (!failed.Reason.empty()) out.Explain(failed.Reason);
  out.NewLines(3);
  out.Paint(LightRed, "Error: ");
  out.Paint(LightMagenta, RunEndText(failed.What, failed.Of));
  out.NewLines(1);
  out.EndLine();
  if (!run.Batch() && !run.Options.Exports()) {
    out.Paint(Yellow, "(press ENTER to exit)");
    out.EndLine();
  }
  return EndOfDrawing(run, AutoExitOrWait(run), 0);  // a reported error ends the run with 0
}

int DrawFinished(RunContext& run, const Finished& finished) {
  Screen& out = run.Out;
  out.NewLines(1);
  out.Paint(Yellow, RunEndText(finished.What, finished.Of));
  out.NewLines(1);
  out.EndLine();
  const int exitCode = ExitCodeOf(finished.What);
  if (!WaitsAfter(finished.What)) return EndOfDrawing(run, EndIfOutputLost(out), exitCode);
  return EndOfDrawing(run, AutoExitOrWait(run), exitCode);
}

// A cancelled run ends as a finished one whose words say that nothing changed.
Finished AsFinished(const RunEnd& end) {
  if (const auto* finished = std::get_if<Finished>(&end)) return *finished;
  return Finished{Outcome::kCancelled};
}

}  // namespace

Ending EndIfOutputLost(const Screen& out) {
  const std::error_code error = out.OutputError();
  if (!error) return {};
  return UnexpectedFailure{"write to standard output: " + error.message()};
}

UnexpectedFailure InputFailed(std::error_code error) {
  return UnexpectedFailure{"read from standard input: " + error.message()};
}

int DrawRunEnd(RunContext& run, const RunEnd& end) {
  if (const auto* console = std::get_if<UnexpectedFailure>(&end)) {
    return ExplainConsoleFailure(run, *console);
  }
  // Nobody sees the final block of a run whose output was lost on the way.
  if (Ending lost = EndIfOutputLost(run.Out)) return DrawRunEnd(run, lost.End());
  if (const auto* failed = std::get_if<Failed>(&end)) return DrawFailed(run, *failed);
  return DrawFinished(run, AsFinished(end));
}

std::string RunEndText(const RunEnd& end) {
  if (const auto* console = std::get_if<UnexpectedFailure>(&end)) return console->What;
  if (const auto* failed = std::get_if<Failed>(&end)) return RunEndText(failed->What, failed->Of);
  const Finished finished = AsFinished(end);
  return RunEndText(finished.What, finished.Of);
}

namespace {

struct OutcomeWords {
  Outcome What;
  std::string_view Text;  // {N}: the outcome's detail N
  int ExitCode = 0;
  bool Wait = false;  // a finished run waits for ENTER (an error block always does)
};

using enum Outcome;

// Every way a run ends, with its words (see the header for their spelling).
constexpr OutcomeWords kOutcomeWords[] = {
    {kPatchingDone, "Patching done, press ENTER to exit...", 1, true},
    {kRebuildingDone, "Patch rebuilding done, press ENTER to exit...", 0, true},
    {kRestoringDone, "Backup restoring done, press ENTER to exit...", 0, true},
    {kNothingToChange, "Nothing to change, press ENTER to exit...", 0, true},
    {kNothingToDo, "[nothing to do, exiting]"},
    {kBackupsDeleted, "[backup files deleted, exiting]"},
    {kTargetEqualToBackup, "Target is equal to backup {0}, exiting."},
    {kTargetDifferentToBackup, "Target is different than backup {0}, exiting."},
    {kNoChangesMade, "No changes made, exiting:"},
    {kCopied, "Succefully copied, exiting."},
    {kCancelled, "Cancelled, nothing changed."},
    {kDryRunDone, "[dry run, nothing written]"},

    {kUnfinishedCommandLine, "This is an unfinished version of Tavrolinde program"},
    {kNoInput, "No input, exiting!"},
    {kWrongBatchInput, "Wrong batch input, exiting!"},
    {kBackupNotFoundInBatch, "Backup not found: {0}, exiting."},
    {kNoBackupsToDeleteInBatch, "No backups to delete, exiting."},
    {kPatchDataFileNotFound, "patch data file not found"},
    {kNamedPatchDataFileNotFound, "patch data file not found: \"{0}\""},
    {kCannotOpenPatchDataFile, "can`t open patch data file"},
    {kCannotOpenPatch1DataFile, "can`t open patch 1 data file"},
    {kCannotOpenPatch2DataFile, "can`t open patch 2 data file"},
    {kWrongInteger, "wrong integer: \"{0}\""},
    {kWrongDefinition, "wrong definition string: \"{0}\""},
    {kSourceFileNotFound, "source file not found: \"{0}\""},
    {kDuplicatedFileName, "duplicated filename \"{0}\""},
    {kPatchesAreDifferent, "patches are different"},
    {kPatchSizesDiffer, "patches are different - \"{0}\" (size: {2}) and \"{1}\" (size: {3})"},
    {kNoSourceFiles, "no source files defined"},
    {kTargetFileNotFound, "target file not found \"{0}\""},
    {kTargetIsASource, "the target file is also a source file \"{0}\""},
    {kTargetIsThisProgram, "patch target is the current Tavrolinde executable!"},
    {kTargetIsThisProcess, " patch target is the current Tavrolinde process!"},
    {kCannotOpenTargetFile, "can`t open target file: \"{0}\""},
    {kTargetSmallerThanOffset, "target size ({0}) is smaller than offset"},
    {kCannotListProcesses, "can`t enumerate system processes"},
    {kProcessNotFound, "can`t find target process: \"{0}\""},
    {kCannotAccessProcess, "can`t access the procees memory for \"{0}\" ({1})"},
    {kCannotOpenSource, "can`t open source file: \"{0}\""},
    {kCannotWriteSource, "can`t open source file for writing: \"{0}\""},
    {kCannotReadBackup, "can`t open backup file for reading: \"{0}\""},
    {kCannotWriteBackup, "can`t open backup file for writing: \"{0}\""},
    {kBackupIsAFileOfTheRun, "the backup file is also {0} \"{1}\""},
    {kWrongSizeOrOffset, "wrong size ({0}) or offset ({1}) with source: \"{2}\""},
    {kSourcesOverlap,
     "overlaping\ndata \n\t\"{0}\" (offset: {1}, size: {2})\nand \n\t\"{3}\" (offset: {4}, size: "
     "{5}) !"},
    {kSourceCheckFailed, "something was wrong with \"{0}\""},
    {kNoPatchChosen, "ASSERT"},
    {kPatchingFailed, "patching FAILED!"},
    {kRebuildingFailed, "patch rebuilding FAILED!"},
    {kRestoringFailed, "backup restoring FAILED!"},
    {kTestingFailed, "testing FAILED!"},
    {kCopyingFailed, "copying FAILED!"},
    {kCopyCannotHandle, "failed to handle \"{0}\"(/.{1})"},
    {kNotAllBackupsDeleted, "not all backup files were deleted!"},
};

// Each outcome has its row, at the place of its value.
constexpr bool EveryOutcomeInPlace() {
  for (std::size_t index = 0; index < std::size(kOutcomeWords); ++index) {
    if (static_cast<std::size_t>(kOutcomeWords[index].What) != index) return false;
  }
  return std::size(kOutcomeWords) == static_cast<std::size_t>(kNotAllBackupsDeleted) + 1;
}
static_assert(EveryOutcomeInPlace(), "one row per outcome, in the order of the enumeration");

const OutcomeWords& WordsOf(Outcome outcome) {
  return kOutcomeWords[static_cast<std::size_t>(outcome)];
}

}  // namespace

std::string RunEndText(Outcome outcome, const Details& details) {
  const std::string_view text = WordsOf(outcome).Text;
  std::string filled;
  for (std::size_t at = 0; at < text.size(); ++at) {
    // "{N}" with one digit; a detail is put in as it is, never read for braces itself.
    if (text[at] == '{' && at + 2 < text.size() && text[at + 2] == '}') {
      const auto index = static_cast<std::size_t>(text[at + 1] - '0');
      if (index < details.size()) filled += details[index];
      at += 2;
    } else {
      filled += text[at];
    }
  }
  return filled;
}

bool WaitsAfter(Outcome outcome) {
  return WordsOf(outcome).Wait;
}

int ExitCodeOf(Outcome outcome) {
  return WordsOf(outcome).ExitCode;
}

}  // namespace patcher
