#include "patcher/interrupted_commit_transcript.h"

#include <string>

#include "patcher/open_files.h"
#include "patcher/text_utils.h"

namespace patcher {

namespace {

std::string Named(int number) {
  return number == kSourceFiles ? std::string("the sources") : "backup " + std::to_string(number);
}

}  // namespace

void InterruptedCommitTranscript::UnfinishedFilesRemoved(int number) {
  out_.Explain("Removed the unfinished " + Named(number) +
               " files (ending in \".tmp\") of a command that stopped before it changed "
               "anything; " +
               Named(number) + " and the target are as that command found them.");
}

void InterruptedCommitTranscript::UnfinishedRecordRemoved(const std::string& pendingRecord) {
  out_.Explain("Removed the unfinished record " + Quoted(pendingRecord) +
               " of a command that stopped before it changed anything.");
}

void InterruptedCommitTranscript::RestoreLeftoversRemoved(int number) {
  out_.Explain("Removed what a restore of backup " + std::to_string(number) +
               " had kept; it had either completed or not yet changed the target.");
}

void InterruptedCommitTranscript::OtherTargetsRecord(const std::string& operation,
                                                     const std::string& targetFact,
                                                     const std::string& record) {
  out_.Explain("A record of an interrupted " + operation + " on another target (" +
               (targetFact.empty() ? std::string("unknown") : targetFact) +
               ") exists: " + Quoted(record) + "; this run leaves it and its files alone.");
}

void InterruptedCommitTranscript::RestoreOfEndedProcess(int number, std::uint32_t pid,
                                                        const std::string& record) {
  out_.Explain("A restore of backup " + std::to_string(number) + " into process " +
               std::to_string(pid) +
               " did not complete; that process has ended, so nothing is put back. Its record " +
               Quoted(record) + " has been removed.");
}

void InterruptedCommitTranscript::TargetRefused(TargetRefusal refusal) {
  PutRefusal(out_, refusal);
}

void InterruptedCommitTranscript::FailedBecause(const FailureCause& cause) {
  out_.Explain(FailureReason(cause));
}

void InterruptedCommitTranscript::RestoreRolledBack(int number, const std::string& record,
                                                    bool whole) {
  const std::string n = std::to_string(number);
  if (whole) {
    out_.Explain("A restore of backup " + n +
                 " did not complete: the target holds its bytes from before that restore "
                 "again, and its record " +
                 Quoted(record) + " has been removed. Restoring backup " + n +
                 " again completes it.");
  } else {
    out_.Explain("A restore of backup " + n + " did not complete (" + Quoted(record) +
                 ") and the target's bytes from before it could not be put back; the next run "
                 "tries again.");
  }
}

void InterruptedCommitTranscript::ReplacementFinished(int number, bool complete) {
  if (complete) {
    out_.Explain("Finished replacing " + Named(number) +
                 " by the files that an interrupted command had saved.");
  } else {
    out_.Explain("Some files of " + Named(number) + " (ending in \".tmp\") could not be renamed; " +
                 Named(number) + " may be incomplete.");
  }
}

void InterruptedCommitTranscript::HalfPatched(int number, const std::string& record,
                                              bool backupComplete) {
  const std::string n = std::to_string(number);
  std::string text = "WARNING: a commit with backup " + n + " did not complete (" + Quoted(record) +
                     "): the target may be half patched. ";
  if (backupComplete) {
    text += "Restoring backup " + n + " (type \"" + n +
            "\") brings back its bytes from before that commit. A commit with backup " + n +
            " is refused until then, or until that file is removed.";
  } else {
    text += "Backup " + n + " is no longer there to bring back its bytes; a commit with backup " +
            n + " is refused until that file is removed.";
  }
  out_.Explain(text);
}

void InterruptedCommitTranscript::InterruptedFinished(const std::string& operation, int number,
                                                      const std::string& record) {
  out_.Explain("Finished an interrupted " + operation + " of " + Named(number) + "; its record " +
               Quoted(record) + " has been removed.");
}

Step<InterruptedCommits> FindInterruptedCommits(PatchJob job) {
  InterruptedCommitTranscript transcript(job.Run.Out);
  return FindInterruptedCommits(job, transcript);
}

}  // namespace patcher
