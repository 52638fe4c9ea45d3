// What an earlier run left behind when it stopped in the middle of a command that replaces files
// (killed, or the machine went down): pending files and the record of a command that has begun
// to rename them. Found once, before the first check pass, beside every source, so that the
// order of the patch's lines does not matter. What it finds and does it tells as LeftoverEvents.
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
                            const Tell<LeftoverEvent>& tell) {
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
  if (removed) tell(leftover::FilesRemoved{number});
}

// A record still under its pending name was never complete: the command stopped before it renamed
// anything, so the pending record goes with the other unfinished files.
void DiscardIncompleteRecords(PatchJob job, int number, RecordKind kind,
                              const Tell<LeftoverEvent>& tell) {
  for (const std::string& place : RecordPlaces(job.Plan, number, job.Target, kind)) {
    const std::string pending = PendingName(place);
    if (!platform::FileExists(pending) ||
        IsGivenFile(job.Run.Options, job.Plan, job.Target, pending)) {
      continue;
    }
    if (RemoveAndFlush(pending)) tell(leftover::RecordRemoved{pending});
  }
}

// Without a record, what a restore kept is of no more use: either the restore stopped before it
// wrote the target, or it completed and had removed its record.
void DiscardRestoreLeftovers(PatchJob job, int number, const Tell<LeftoverEvent>& tell) {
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
  if (removed) tell(leftover::RestoreKeptRemoved{number});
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
                       int number, const Tell<LeftoverEvent>& tell) {
  FinishRenames(record.Files);
  if (record.Facts.Pid != target.Pid) {
    // The process that the restore wrote has ended; its memory went with it.
    if (RemoveAndFlush(name)) RemoveFiles(record.Files);
    tell(leftover::RestoreOfEndedProcess{number, record.Facts.Pid, name});
    return {};
  }
  bool putBack = record.Places.size() == record.Files.size();
  for (std::size_t index = 0; putBack && index < record.Files.size(); ++index) {
    const platform::Result<WrittenBack> written =
        WriteBackDiffering(target, record.Files[index], record.Places[index]);
    if (!written) {
      tell(FailedBecause{CauseOf(written)});
      putBack = false;
    } else if (Refused(written->Refused)) {
      tell(RefusedTransfer{written->Refused});
      putBack = false;
    }
  }
  if (putBack) putBack = static_cast<bool>(target.Bytes->Flush());
  const bool whole = putBack && RemoveAndFlush(name);
  if (whole) RemoveFiles(record.Files);
  tell(leftover::RestoreRolledBack{number, name, whole});
  if (whole) return {};
  return Failed{Outcome::kRestoringFailed};
}

// The records of restores of backup N: this target's are rolled back; another target's, and
// what they name, are left alone.
Ending HandleInterruptedRestores(PatchJob job, int number, const Tell<LeftoverEvent>& tell) {
  const std::string thisTarget = TargetFact(job.Target);
  bool othersLeft = false;
  for (const std::string& name : RecordsOf(job.Plan, number, job.Target, RecordKind::kRestore)) {
    const ParsedRecord record = ReadRecord(name);
    if (record.Known && record.Facts.Operation == "restore" && record.Facts.Target == thisTarget) {
      if (Ending ending = RollBackRestore(job.Target, name, record, number, tell)) {
        return ending;
      }
      continue;
    }
    othersLeft = true;
    tell(leftover::OtherTargetsRecord{"restore", record.Known ? record.Facts.Target : std::string(),
                                      name});
  }
  DiscardIncompleteRecords(job, number, RecordKind::kRestore, tell);
  if (!othersLeft) DiscardRestoreLeftovers(job, number, tell);
  return {};
}

// With a record, every pending file was complete before the first one replaced its file: the
// replacement is finished.
void FinishReplacement(const std::vector<std::string>& files, int number,
                       const Tell<LeftoverEvent>& tell) {
  if (!AnyPending(files)) return;
  tell(leftover::ReplacementFinished{number, FinishRenames(files)});
}

bool BackupComplete(const PatchPlan& plan, int number) {
  return std::all_of(plan.Sources.begin(), plan.Sources.end(), [&](const SourceEntry& entry) {
    return platform::TypeOf(BackupName(entry, number)) == platform::FileType::Regular;
  });
}

// Whether a command that writes this target (a commit or a restore; an older record names none)
// was interrupted: its record is left. The places that a restore's record names go to `places`.
bool TargetWriteInterrupted(const PatchJob& job, std::vector<RecordPlace>& places) {
  const std::string thisTarget = TargetFact(job.Target);
  bool interrupted = false;
  for (int number = kSourceFiles; number <= kLastBackup; ++number) {
    for (const RecordKind kind : {RecordKind::kReplace, RecordKind::kRestore}) {
      for (const std::string& name : RecordsOf(job.Plan, number, job.Target, kind)) {
        const ParsedRecord record = ReadRecord(name);
        const std::string& operation = record.Facts.Operation;
        if (record.Known && (record.Facts.Target != thisTarget ||
                             (operation != "commit" && operation != "restore"))) {
          continue;
        }
        interrupted = true;
        places.insert(places.end(), record.Places.begin(), record.Places.end());
      }
    }
  }
  return interrupted;
}

// The most bytes that a command may have written at an entry's place: the largest of its
// sources and backups.
std::int64_t LargestWrite(const SourceEntry& entry) {
  std::int64_t largest = 0;
  auto take = [&](const std::string& name) {
    if (name.empty()) return;
    const platform::Result<platform::FileChangeToken> token = platform::ChangeTokenOf(name);
    if (token) largest = std::max(largest, token->Size);
  };
  take(entry.Name);
  take(entry.Name2);
  for (int number = 0; number <= kLastBackup; ++number) take(BackupName(entry, number));
  return largest;
}

// A write into the target that a kill or a crash cut off may have left some of its units broken
// (a disc's sector written in part, its codes wrong). Where a command that writes the target was
// interrupted, those at the sources' places (and at the places a restore's record names) are
// mended first, so that the check reads them and
// a restore or a commit makes their bytes wholly old or new.
void MendCutWrites(PatchJob job, const Tell<LeftoverEvent>& tell) {
  std::vector<RecordPlace> places;
  if (!TargetWriteInterrupted(job, places)) return;
  for (const SourceEntry& entry : job.Plan.Sources) {
    places.push_back({job.Plan.TargetAddress(entry), LargestWrite(entry)});
  }
  std::int64_t mended = 0;
  for (const RecordPlace& place : places) {
    const platform::Result<std::int64_t> units = job.Target.Bytes->Mend(place.Address, place.Size);
    if (!units) {
      tell(FailedBecause{CauseOf(units)});
      continue;
    }
    mended += *units;
  }
  if (mended > 0) tell(leftover::CutWritesMended{mended});
}

}  // namespace

Step<InterruptedCommits> FindInterruptedCommits(PatchJob job, const Tell<LeftoverEvent>& tell) {
  const PatchPlan& plan = job.Plan;
  ResolvedTarget& target = job.Target;
  InterruptedCommits interrupted;
  if (plan.Sources.empty()) return interrupted;
  const std::string thisTarget = TargetFact(target);
  MendCutWrites(job, tell);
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
        tell(leftover::OtherTargetsRecord{record.Facts.Operation, record.Facts.Target, name});
        continue;
      }
      FinishReplacement(files, number, tell);
      for (const std::string& file : files) kept.insert(RecordedPath(file));
      if (number != kSourceFiles && (!record.Known || record.Facts.Operation == "commit")) {
        interrupted.Records[static_cast<std::size_t>(number)] = name;
        tell(leftover::HalfPatched{number, name, BackupComplete(plan, number)});
      } else if (RemoveAndFlush(name)) {
        tell(leftover::InterruptedFinished{record.Facts.Operation, number, name});
      }
    }
    DiscardIncompleteRecords(job, number, RecordKind::kReplace, tell);
    DiscardIncompleteFiles(job, number, kept, tell);
    if (number != kSourceFiles) {
      if (Ending ending = HandleInterruptedRestores(job, number, tell)) return ending;
    }
  }
  return interrupted;
}

namespace {

std::string Named(int number) {
  return number == kSourceFiles ? std::string("the sources") : "backup " + std::to_string(number);
}

void SayRolledBack(Screen& out, const leftover::RestoreRolledBack& e) {
  const std::string n = std::to_string(e.Number);
  if (e.Whole) {
    out.Explain("A restore of backup " + n +
                " did not complete: the target holds its bytes from before that restore "
                "again, and its record " +
                Quoted(e.Record) + " has been removed. Restoring backup " + n +
                " again completes it.");
  } else {
    out.Explain("A restore of backup " + n + " did not complete (" + Quoted(e.Record) +
                ") and the target's bytes from before it could not be put back; the next run "
                "tries again.");
  }
}

void SayHalfPatched(Screen& out, const leftover::HalfPatched& e) {
  const std::string n = std::to_string(e.Number);
  std::string text = "WARNING: a commit with backup " + n + " did not complete (" +
                     Quoted(e.Record) + "): the target may be half patched. ";
  if (e.BackupComplete) {
    text += "Restoring backup " + n + " (type \"" + n +
            "\") brings back its bytes from before that commit. A commit with backup " + n +
            " is refused until then, or until that file is removed.";
  } else {
    text += "Backup " + n + " is no longer there to bring back its bytes; a commit with backup " +
            n + " is refused until that file is removed.";
  }
  out.Explain(text);
}

}  // namespace

void SayLeftover(Screen& out, const LeftoverEvent& event) {
  std::visit(Cases{
                 [&](const leftover::FilesRemoved& e) {
                   out.Explain("Removed the unfinished " + Named(e.Number) +
                               " files (ending in \".tmp\") of a command that stopped before it "
                               "changed anything; " +
                               Named(e.Number) + " and the target are as that command found them.");
                 },
                 [&](const leftover::RecordRemoved& e) {
                   out.Explain("Removed the unfinished record " + Quoted(e.PendingRecord) +
                               " of a command that stopped before it changed anything.");
                 },
                 [&](const leftover::RestoreKeptRemoved& e) {
                   out.Explain("Removed what a restore of backup " + std::to_string(e.Number) +
                               " had kept; it had either completed or not yet changed the target.");
                 },
                 [&](const leftover::OtherTargetsRecord& e) {
                   out.Explain("A record of an interrupted " + e.Operation +
                               " on another target (" +
                               (e.TargetFact.empty() ? std::string("unknown") : e.TargetFact) +
                               ") exists: " + Quoted(e.Record) +
                               "; this run leaves it and its files alone.");
                 },
                 [&](const leftover::RestoreOfEndedProcess& e) {
                   out.Explain("A restore of backup " + std::to_string(e.Number) +
                               " into process " + std::to_string(e.Pid) +
                               " did not complete; that process has ended, so nothing is put back. "
                               "Its record " +
                               Quoted(e.Record) + " has been removed.");
                 },
                 [&](const leftover::RestoreRolledBack& e) { SayRolledBack(out, e); },
                 [&](const leftover::ReplacementFinished& e) {
                   if (e.Complete) {
                     out.Explain("Finished replacing " + Named(e.Number) +
                                 " by the files that an interrupted command had saved.");
                   } else {
                     out.Explain("Some files of " + Named(e.Number) +
                                 " (ending in \".tmp\") could not be renamed; " + Named(e.Number) +
                                 " may be incomplete.");
                   }
                 },
                 [&](const leftover::HalfPatched& e) { SayHalfPatched(out, e); },
                 [&](const leftover::InterruptedFinished& e) {
                   out.Explain("Finished an interrupted " + e.Operation + " of " + Named(e.Number) +
                               "; its record " + Quoted(e.Record) + " has been removed.");
                 },
                 [&](const leftover::CutWritesMended& e) {
                   out.Explain(
                       "An interrupted command had been cut off while it wrote the "
                       "target: " +
                       std::to_string(e.Units) +
                       " of its sectors, written in part, have their codes again for "
                       "the data they hold.");
                 },
                 [&](const RefusedTransfer& e) { Say(out, e); },
                 [&](const FailedBecause& e) { Say(out, e); },
             },
             event);
}

Step<InterruptedCommits> FindInterruptedCommits(PatchJob job) {
  return FindInterruptedCommits(
      job, [&](const LeftoverEvent& event) { SayLeftover(job.Run.Out, event); });
}

}  // namespace patcher
