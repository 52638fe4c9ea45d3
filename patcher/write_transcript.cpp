#include "patcher/write_transcript.h"

#include "patcher/dialogue.h"
#include "patcher/text_utils.h"

namespace patcher {

namespace {

std::string BackupWords(int number) {
  return number == kSourceFiles ? std::string("the source files")
                                : "backup " + std::to_string(number);
}

}  // namespace

using Kind = WriteFailure::Kind;

void ExplainWriteFailure(RunContext& run, const WriteFailure& failure, const FileRole& role) {
  const std::string asWas = " Every file is as it was.";
  switch (failure.What) {
    case Kind::kNone:
      return;
    case Kind::kOpen:
      ExplainOpenFailure(run.Out, failure.File, failure.Reason, role);
      run.Out.Explain("Nothing was changed." + asWas);
      return;
    case Kind::kOriginTooShort:
      run.Out.Explain("origin too short: " + Quoted(failure.File) + " holds " +
                      std::to_string(failure.Size) + " bytes, the source's " +
                      std::to_string(failure.Needed) + " are needed." + asWas);
      return;
    case Kind::kSave: {
      if (failure.Refused != TargetRefusal::kNone) PutRefusal(run.Out, failure.Refused);
      std::string text = "Saving failed after " + std::to_string(failure.Size) + " of " +
                         std::to_string(failure.Needed) + " bytes";
      if (failure.Reason) text += ", at " + Quoted(failure.File) + ": " + failure.Reason.message();
      run.Out.Explain(text + "." + asWas);
      return;
    }
    case Kind::kTargetChanged:
      run.Out.Explain("The target's bytes at " + std::to_string(failure.Address) +
                      " changed since they were checked (another program wrote the target): "
                      "nothing was committed." +
                      asWas + " Start the patcher again to check the target anew.");
      return;
    case Kind::kRecord:
      run.Out.Explain("Writing the record " + Quoted(failure.File) +
                      " failed: " + failure.Reason.message() + "." + asWas);
      return;
    case Kind::kRename:
      run.Out.Explain("Renaming the new " + Quoted(failure.File) + " into place failed: " +
                      failure.Reason.message() + ". The next run finishes the replacement.");
      return;
  }
}

void ExplainNoRecordPlace(Screen& out, const PatchPlan& plan, int number) {
  out.Explain(
      "Every place for the record of this command holds the record of an "
      "interrupted command on another target (" +
      Quoted(plan.InterruptedRecordName(number)) +
      "); restore that target first, or remove the record.");
}

void ExplainSourceCompanionOfRun(Screen& out, const std::string& name) {
  out.Explain(Quoted(name) +
              ", a file that replacing the sources writes, is a file of this run; "
              "nothing was changed.");
}

void ExplainBackupCollision(Screen& out, const BackupCollision& collision) {
  out.Explain(Quoted(collision.Name) + ", a file of backup " + std::to_string(collision.Number) +
              ", would be " + std::string(collision.Role) + " of this run; nothing was changed.");
}

Ending AskReplacingOnlyCopy(RunContext& run, int number) {
  const bool sources = number == kSourceFiles;
  const std::string files = BackupWords(number);
  const std::string holdsOnlyCopy = std::string(sources ? " hold" : " holds") +
                                    " the only copy of bytes that the target no longer holds";
  if (run.Batch()) {
    run.Out.Explain("Replacing " + files + ", which" + holdsOnlyCopy + "; the batch run goes on.");
    return {};
  }
  PutWarning(run.Out, files + holdsOnlyCopy + "! Press ENTER to replace " +
                          (sources ? "them" : "it") + ", \"n\" to cancel...");
  run.Out.EndLine();
  const Step<std::string> answer = ReadAnswerLine(run);
  if (answer.Ended()) return answer.End();
  if (IsDecline(*answer)) return Cancelled{};
  return {};
}

}  // namespace patcher
