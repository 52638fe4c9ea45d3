// What an earlier run left behind when it stopped in the middle of a command that replaces files
// (killed, or the machine went down): pending files and the record of a command that has begun
// to rename them. Found once, before the first check pass, beside every source, so that the
// order of the patch's lines does not matter. What it finds and does goes to a LeftoverReport.
#include "patcher/steps/leftovers.h"

#include <algorithm>
#include <set>
#include <string>
#include <vector>

#include "patcher/files/open.h"
#include "patcher/files/write_engine.h"
#include "patcher/screen.h"
#include "patcher/steps/writing.h"
#include "platform/files.h"

namespace patcher {

namespace {

// The records of `number` beside any source of the plan, each once.
std::vector<std::string> RecordsOf(const PatchPlan& plan, int number, const ResolvedTarget& target,
                                   RecordKind kind = RecordKind::kReplace) {
  std::vector<std::string> records;
  for (const std::string& name : RecordPlaces(plan, number, target, kind)) {
    if (platform::FileExists(name) &&
        std::find(records.begin(), records.end(), name) == records.end()) {
      records.push_back(name);
    }
  }
  return records;
}

// The files that a record renames; an older record names none, so they are the plan's backups.
std::vector<std::string> FilesOf(const ParsedRecord& record, const PatchPlan& plan, int number) {
  if (record.Known) return record.Files;
  std::vector<std::string> names;
  for (const SourceEntry& entry : plan.Sources) names.push_back(BackupName(entry, number));
  return names;
}

bool AnyPending(const std::vector<std::string>& files) {
  return std::any_of(files.begin(), files.end(), [](const std::string& file) {
    return platform::FileExists(PendingName(file));
  });
}

// Without a record, the earlier command stopped while it was still saving: its pending files may
// be incomplete and nothing has been replaced, so they are removed.
void DiscardIncompleteFiles(PatchJob job, int number, const std::set<std::string>& kept,
                            LeftoverReport& report) {
  bool removed = false;
  for (const SourceEntry& entry : job.Plan.Sources) {
    const std::string file = BackupName(entry, number);
    const std::string pending = PendingName(file);
    if (kept.count(RecordedPath(file)) || !platform::FileExists(pending) ||
        IsGivenFile(job.Run.Options, job.Plan, job.Target, pending)) {
      continue;
    }
    removed = RemoveAndFlush(pending) || removed;
  }
  if (removed) report.UnfinishedFilesRemoved(number);
}

// A record still under its pending name was never complete: the command stopped before it renamed
// anything, so the pending record goes with the other unfinished files.
void DiscardIncompleteRecords(PatchJob job, int number, RecordKind kind, LeftoverReport& report) {
  for (const std::string& place : RecordPlaces(job.Plan, number, job.Target, kind)) {
    const std::string pending = PendingName(place);
    if (!platform::FileExists(pending) ||
        IsGivenFile(job.Run.Options, job.Plan, job.Target, pending)) {
      continue;
    }
    if (RemoveAndFlush(pending)) report.UnfinishedRecordRemoved(pending);
  }
}

// Without a record, what a restore kept is of no more use: either the restore stopped before it
// wrote the target, or it completed and had removed its record.
void DiscardRestoreLeftovers(PatchJob job, int number, LeftoverReport& report) {
  bool removed = false;
  for (const SourceEntry& entry : job.Plan.Sources) {
    const std::string kept = BeforeRestoreName(entry, number);
    for (const std::string& name : {kept, PendingName(kept)}) {
      if (!platform::FileExists(name) || IsGivenFile(job.Run.Options, job.Plan, job.Target, name)) {
        continue;
      }
      removed = RemoveAndFlush(name) || removed;
    }
  }
  if (removed) report.RestoreLeftoversRemoved(number);
}

void RemoveFiles(const std::vector<std::string>& names) {
  for (const std::string& name : names) RemoveAndFlush(name);
}

// A restore killed after its record may have written part of the target. It is rolled back, not
// finished: the kept bytes were flushed before the record named them and only that restore wrote
// them, while backup N may have been replaced or deleted since (by a run of this patch on another
// target); so putting back the kept bytes always gives the target wholly as it was before the
// restore, and the same restore can simply be started again. The record goes only once the
// target holds them, so a run killed while rolling back is followed by one that does it again.
Ending RollBackRestore(ResolvedTarget& target, const std::string& name, const ParsedRecord& record,
                       int number, LeftoverReport& report) {
  FinishRenames(record.Files);
  if (record.Facts.Pid != target.Pid) {
    // The process that the restore wrote has ended; its memory went with it.
    if (RemoveAndFlush(name)) RemoveFiles(record.Files);
    report.RestoreOfEndedProcess(number, record.Facts.Pid, name);
    return {};
  }
  bool putBack = record.Places.size() == record.Files.size();
  for (std::size_t index = 0; putBack && index < record.Files.size(); ++index) {
    const platform::Result<WrittenBack> written =
        WriteBackDiffering(target, record.Files[index], record.Places[index]);
    if (!written) {
      report.FailedBecause(CauseOf(written));
      putBack = false;
    } else if (Refused(written->Refused)) {
      report.TargetRefused(written->Refused);
      putBack = false;
    }
  }
  if (putBack) putBack = static_cast<bool>(target.Bytes->Flush());
  const bool whole = putBack && RemoveAndFlush(name);
  if (whole) RemoveFiles(record.Files);
  report.RestoreRolledBack(number, name, whole);
  if (whole) return {};
  return Failed{Outcome::kRestoringFailed};
}

// The records of restores of backup N: this target's are rolled back; another target's, and
// what they name, are left alone.
Ending HandleInterruptedRestores(PatchJob job, int number, LeftoverReport& report) {
  const std::string thisTarget = TargetFact(job.Target);
  bool othersLeft = false;
  for (const std::string& name : RecordsOf(job.Plan, number, job.Target, RecordKind::kRestore)) {
    const ParsedRecord record = ReadRecord(name);
    if (record.Known && record.Facts.Operation == "restore" && record.Facts.Target == thisTarget) {
      if (Ending ending = RollBackRestore(job.Target, name, record, number, report)) {
        return ending;
      }
      continue;
    }
    othersLeft = true;
    report.OtherTargetsRecord("restore", record.Known ? record.Facts.Target : std::string(), name);
  }
  DiscardIncompleteRecords(job, number, RecordKind::kRestore, report);
  if (!othersLeft) DiscardRestoreLeftovers(job, number, report);
  return {};
}

// With a record, every pending file was complete before the first one replaced its file: the
// replacement is finished.
void FinishReplacement(const std::vector<std::string>& files, int number, LeftoverReport& report) {
  if (!AnyPending(files)) return;
  report.ReplacementFinished(number, FinishRenames(files));
}

bool BackupComplete(const PatchPlan& plan, int number) {
  return std::all_of(plan.Sources.begin(), plan.Sources.end(), [&](const SourceEntry& entry) {
    return platform::TypeOf(BackupName(entry, number)) == platform::FileType::Regular;
  });
}

}  // namespace

Step<InterruptedCommits> FindInterruptedCommits(PatchJob job, LeftoverReport& report) {
  const PatchPlan& plan = job.Plan;
  ResolvedTarget& target = job.Target;
  InterruptedCommits interrupted;
  if (plan.Sources.empty()) return interrupted;
  const std::string thisTarget = TargetFact(target);
  for (int number = kSourceFiles; number <= kLastBackup; ++number) {
    // A name that is a file of this run is never removed or renamed as a leftover; a commit with
    // this number is refused later for the same reason.
    if (number != kSourceFiles && FindBackupCollision(job.Run.Options, plan, target, number, number,
                                                      BackupFiles::WithCommitFiles)) {
      continue;
    }
    std::set<std::string> kept;  // full names whose pending files belong to another's record
    for (const std::string& name : RecordsOf(plan, number, target)) {
      const ParsedRecord record = ReadRecord(name);
      const std::vector<std::string> files = FilesOf(record, plan, number);
      if (record.Known && record.Facts.Target != thisTarget) {
        for (const std::string& file : files) kept.insert(RecordedPath(file));
        report.OtherTargetsRecord(record.Facts.Operation, record.Facts.Target, name);
        continue;
      }
      FinishReplacement(files, number, report);
      for (const std::string& file : files) kept.insert(RecordedPath(file));
      if (number != kSourceFiles && (!record.Known || record.Facts.Operation == "commit")) {
        interrupted.Records[static_cast<std::size_t>(number)] = name;
        report.HalfPatched(number, name, BackupComplete(plan, number));
      } else if (RemoveAndFlush(name)) {
        report.InterruptedFinished(record.Facts.Operation, number, name);
      }
    }
    DiscardIncompleteRecords(job, number, RecordKind::kReplace, report);
    DiscardIncompleteFiles(job, number, kept, report);
    if (number != kSourceFiles) {
      if (Ending ending = HandleInterruptedRestores(job, number, report)) return ending;
    }
  }
  return interrupted;
}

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
