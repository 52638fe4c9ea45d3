// What an earlier run left behind when it stopped in the middle of a command that replaces files
// (killed, or the machine went down): pending files and the record of a command that has begun
// to rename them. Found once, before the first check pass, beside every source, so that the
// order of the patch's lines does not matter; everything said goes to standard error.

#include "patcher/interrupted_commit.h"

#include <algorithm>
#include <set>
#include <string>
#include <vector>

#include "patcher/backup_collisions.h"
#include "patcher/text_utils.h"
#include "patcher/write_engine.h"
#include "platform/files.h"

namespace patcher {

namespace {

std::string Named(int number) {
  return number == kSourceFiles ? std::string("the sources") : "backup " + std::to_string(number);
}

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
void DiscardIncompleteFiles(RunContext& run, const PatchPlan& plan, const ResolvedTarget& target,
                            int number, const std::set<std::string>& kept) {
  bool removed = false;
  for (const SourceEntry& entry : plan.Sources) {
    const std::string file = BackupName(entry, number);
    const std::string pending = PendingName(file);
    if (kept.count(RecordedPath(file)) || !platform::FileExists(pending) ||
        IsGivenFile(run.Options, plan, target, pending)) {
      continue;
    }
    removed = RemoveAndFlush(pending) || removed;
  }
  if (!removed) return;
  run.Out.Explain("Removed the unfinished " + Named(number) +
                  " files (ending in \".tmp\") of a command that stopped before it changed "
                  "anything; " +
                  Named(number) + " and the target are as that command found them.");
}

// A record still under its pending name was never complete: the command stopped before it renamed
// anything, so the pending record goes with the other unfinished files.
void DiscardIncompleteRecords(RunContext& run, const PatchPlan& plan, const ResolvedTarget& target,
                              int number, RecordKind kind = RecordKind::kReplace) {
  for (const std::string& place : RecordPlaces(plan, number, target, kind)) {
    const std::string pending = PendingName(place);
    if (!platform::FileExists(pending) || IsGivenFile(run.Options, plan, target, pending)) continue;
    if (RemoveAndFlush(pending)) {
      run.Out.Explain("Removed the unfinished record " + Quoted(pending) +
                      " of a command that stopped before it changed anything.");
    }
  }
}

// Without a record, what a restore kept is of no more use: either the restore stopped before it
// wrote the target, or it completed and had removed its record.
void DiscardRestoreLeftovers(RunContext& run, const PatchPlan& plan, const ResolvedTarget& target,
                             int number) {
  bool removed = false;
  for (const SourceEntry& entry : plan.Sources) {
    const std::string kept = BeforeRestoreName(entry, number);
    for (const std::string& name : {kept, PendingName(kept)}) {
      if (!platform::FileExists(name) || IsGivenFile(run.Options, plan, target, name)) continue;
      removed = RemoveAndFlush(name) || removed;
    }
  }
  if (removed) {
    run.Out.Explain("Removed what a restore of backup " + std::to_string(number) +
                    " had kept; it had either completed or not yet changed the target.");
  }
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
Ending RollBackRestore(RunContext& run, ResolvedTarget& target, const std::string& name,
                       const ParsedRecord& record, int number) {
  FinishRenames(record.Files);
  const std::string n = std::to_string(number);
  if (record.Facts.Pid != target.Pid) {
    // The process that the restore wrote has ended; its memory went with it.
    if (RemoveAndFlush(name)) RemoveFiles(record.Files);
    run.Out.Explain("A restore of backup " + n + " into process " +
                    std::to_string(record.Facts.Pid) +
                    " did not complete; that process has ended, so nothing is put back. Its "
                    "record " +
                    Quoted(name) + " has been removed.");
    return {};
  }
  bool putBack = record.Places.size() == record.Files.size();
  for (std::size_t index = 0; putBack && index < record.Files.size(); ++index) {
    std::string reason;
    std::optional<bool> written;
    putBack = Succeeds(
                  [&] {
                    written = WriteBackDiffering(run.Out, target, record.Files[index],
                                                 record.Places[index]);
                  },
                  &reason) &&
              written;
    if (!reason.empty()) run.Out.Explain(reason);
  }
  if (putBack) putBack = static_cast<bool>(target.Bytes->Flush());
  if (putBack && RemoveAndFlush(name)) {
    RemoveFiles(record.Files);
    run.Out.Explain("A restore of backup " + n +
                    " did not complete: the target holds its bytes from before that restore "
                    "again, and its record " +
                    Quoted(name) + " has been removed. Restoring backup " + n +
                    " again completes it.");
    return {};
  }
  run.Out.Explain("A restore of backup " + n + " did not complete (" + Quoted(name) +
                  ") and the target's bytes from before it could not be put back; the next run "
                  "tries again.");
  return Failed{Outcome::kRestoringFailed};
}

// The records of restores of backup N: this target's are rolled back; another target's, and
// what they name, are left alone.
Ending HandleInterruptedRestores(RunContext& run, const PatchPlan& plan, ResolvedTarget& target,
                                 int number) {
  const std::string thisTarget = TargetFact(target);
  bool othersLeft = false;
  for (const std::string& name : RecordsOf(plan, number, target, RecordKind::kRestore)) {
    const ParsedRecord record = ReadRecord(name);
    if (record.Known && record.Facts.Operation == "restore" && record.Facts.Target == thisTarget) {
      if (Ending ending = RollBackRestore(run, target, name, record, number)) return ending;
      continue;
    }
    othersLeft = true;
    run.Out.Explain("A record of an interrupted restore on another target (" +
                    (record.Known ? record.Facts.Target : std::string("unknown")) +
                    ") exists: " + Quoted(name) + "; this run leaves it and its files alone.");
  }
  DiscardIncompleteRecords(run, plan, target, number, RecordKind::kRestore);
  if (!othersLeft) DiscardRestoreLeftovers(run, plan, target, number);
  return {};
}

// With a record, every pending file was complete before the first one replaced its file: the
// replacement is finished.
void FinishReplacement(RunContext& run, const std::vector<std::string>& files, int number) {
  if (!AnyPending(files)) return;
  if (FinishRenames(files)) {
    run.Out.Explain("Finished replacing " + Named(number) +
                    " by the files that an interrupted command had saved.");
  } else {
    run.Out.Explain("Some files of " + Named(number) +
                    " (ending in \".tmp\") could not be renamed; " + Named(number) +
                    " may be incomplete.");
  }
}

bool BackupComplete(const PatchPlan& plan, int number) {
  return std::all_of(plan.Sources.begin(), plan.Sources.end(), [&](const SourceEntry& entry) {
    return platform::TypeOf(BackupName(entry, number)) == platform::FileType::Regular;
  });
}

void WarnHalfPatched(RunContext& run, const PatchPlan& plan, const std::string& record,
                     int number) {
  const std::string n = std::to_string(number);
  std::string text = "WARNING: a commit with backup " + n + " did not complete (" + Quoted(record) +
                     "): the target may be half patched. ";
  if (BackupComplete(plan, number)) {
    text += "Restoring backup " + n + " (type \"" + n +
            "\") brings back its bytes from before that commit. A commit with backup " + n +
            " is refused until then, or until that file is removed.";
  } else {
    text += "Backup " + n + " is no longer there to bring back its bytes; a commit with backup " +
            n + " is refused until that file is removed.";
  }
  run.Out.Explain(text);
}

}  // namespace

Step<InterruptedCommits> FindInterruptedCommits(RunContext& run, const PatchPlan& plan,
                                                ResolvedTarget& target) {
  InterruptedCommits interrupted;
  if (plan.Sources.empty()) return interrupted;
  const std::string thisTarget = TargetFact(target);
  for (int number = kSourceFiles; number <= kLastBackup; ++number) {
    // A name that is a file of this run is never removed or renamed as a leftover; a commit with
    // this number is refused later for the same reason.
    if (number != kSourceFiles && FindBackupCollision(run.Options, plan, target, number, number,
                                                      BackupFiles::WithCommitFiles)) {
      continue;
    }
    std::set<std::string> kept;  // full names whose pending files belong to another's record
    for (const std::string& name : RecordsOf(plan, number, target)) {
      const ParsedRecord record = ReadRecord(name);
      const std::vector<std::string> files = FilesOf(record, plan, number);
      if (record.Known && record.Facts.Target != thisTarget) {
        for (const std::string& file : files) kept.insert(RecordedPath(file));
        run.Out.Explain("A record of an interrupted " + record.Facts.Operation +
                        " on another target (" + record.Facts.Target + ") exists: " + Quoted(name) +
                        "; this run leaves it and its files alone.");
        continue;
      }
      FinishReplacement(run, files, number);
      for (const std::string& file : files) kept.insert(RecordedPath(file));
      if (number != kSourceFiles && (!record.Known || record.Facts.Operation == "commit")) {
        interrupted.Records[static_cast<std::size_t>(number)] = name;
        WarnHalfPatched(run, plan, name, number);
      } else if (RemoveAndFlush(name)) {
        run.Out.Explain("Finished an interrupted " + record.Facts.Operation + " of " +
                        Named(number) + "; its record " + Quoted(name) + " has been removed.");
      }
    }
    DiscardIncompleteRecords(run, plan, target, number);
    DiscardIncompleteFiles(run, plan, target, number, kept);
    if (number != kSourceFiles) {
      if (Ending ending = HandleInterruptedRestores(run, plan, target, number)) return ending;
    }
  }
  return interrupted;
}

}  // namespace patcher
