// Carrying out the accepted command: commit the patch, restore a backup, or rebuild the sources
// from the target. Every way ends the run. What happens goes to the report; a line that only
// explains on standard error is written where it happens, through Carry::Explain.
#include "patcher/steps/commit.h"

#include <algorithm>
#include <array>
#include <cstdint>
#include <cstring>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "patcher/files/open.h"
#include "patcher/files/write_engine.h"
#include "patcher/setup/target_resolution.h"
#include "patcher/steps/writing.h"
#include "platform/files.h"

namespace patcher {

namespace {

using platform::FileStream;

// A file target keeps its new bytes in the operating system's cache until this pushes them out.
platform::Result<void> FlushTargetFile(ResolvedTarget& target) {
  if (!target.Bytes) return {};
  return target.Bytes->Flush();
}

// A commit with backup 0 when no source differs has nothing to do. Forced mode writes equal
// sources again and a two-patch run writes the chosen patch, so neither ever is.
bool NothingToCommit(const RunOptions& options, const CheckResult& check, int backup) {
  return check.NoChanges && !options.ForcedMode && !options.TwoPatches() && backup == 0;
}

// What carrying out one command works on, as Pass is for the check: the job, the commits that
// earlier runs left unfinished, what the check found and holds, the backup number and the report.
// A line that only explains goes straight to standard error through Explain, where it happens.
struct Carry {
  PatchJob Job;
  const InterruptedCommits& Interrupted;
  const CheckResult& Check;
  HeldSources& Held;
  int Number;  // the backup that the command writes or restores (kSourceFiles: a rebuild)
  CommitReport& Report;

  void Explain(const std::string& line) const { Job.Run.Out.Explain(line); }
};

// Rebuild ------------------------------------------------------------------------------------

// The sources get the target's bytes through the write engine: every source is whole, old or
// new, whatever stops the rebuild.
RunEnd Rebuild(const Carry& carry) {
  const PatchJob& job = carry.Job;
  CommitReport& report = carry.Report;
  const PatchPlan& plan = job.Plan;
  // The check pass's streams deny writing; they go before the sources are replaced.
  carry.Held.ReleaseAll();
  Step<std::string> recordName = RecordNameOrFail(job, kSourceFiles, report);
  if (recordName.Ended()) return recordName.End();
  WriteTransaction transaction(*recordName,
                               MakeRecordFacts("rebuild", kSourceFiles, plan, job.Target));
  if (Ending ending = RefuseSourceCompanionsOfRun(job, transaction.RecordName(), report)) {
    return ending.End();
  }
  for (const SourceEntry& entry : plan.Sources) {
    if (const WriteFailure failure = transaction.VerifyWritable(entry.Name, true)) {
      report.Told(UnopenedFile{entry.Name, failure.Reason, kSourceRole});
      return Failed{Outcome::kCannotWriteSource, {entry.Name}};
    }
  }
  for (const SourceEntry& entry : plan.Sources) {
    if (entry.Size <= 0) continue;
    report.Told(commit::LineBegins{SourceAction::kSave, entry.Name, plan.TargetAddress(entry)});
    const NewContent content = FromTarget(entry.Name, entry.Size, plan.TargetAddress(entry));
    if (Ending ending = FailOnWriteFailure(report, transaction.Save(job.Target, content),
                                           kSourceRole, Outcome::kRebuildingFailed)) {
      return ending.End();
    }
    report.Told(commit::LineDone{LineVerdict::kOk});
  }
  if (Ending ending = FailOnWriteFailure(report, transaction.Replace(), kSourceRole,
                                         Outcome::kRebuildingFailed)) {
    return ending.End();
  }
  transaction.Complete();
  return Finished{Outcome::kRebuildingDone};
}

// Restore ------------------------------------------------------------------------------------

// Puts the backup's bytes back into the target; false when anything failed.
bool PutBack(const Carry& carry, const SourceEntry& entry, const std::string& backupName) {
  const PatchJob& job = carry.Job;
  CommitReport& report = carry.Report;
  OpenedStream backup = OpenBackupToRead(backupName);
  if (!backup) {
    report.Told(UnopenedFile{backupName, backup.Error(), kBackupRole});
    return false;
  }
  const RecordPlace place{job.Plan.TargetAddress(entry), entry.Size};
  const platform::Result<WrittenBack> loaded = WriteBackDiffering(job.Target, **backup, place);
  if (!loaded) return false;
  if (Refused(loaded->Refused)) report.Told(RefusedTransfer{loaded->Refused});
  return !Refused(loaded->Refused);
}

// After backup N is back in the target, a record of an interrupted commit with N is done with.
void ForgetInterruptedCommit(const Carry& carry) {
  const int number = carry.Number;
  const std::string& record = carry.Interrupted.Records[static_cast<std::size_t>(number)];
  if (record.empty()) return;
  if (!RemoveAndFlush(record)) return;
  carry.Explain("Backup " + std::to_string(number) +
                " is back in the target; the record of the interrupted commit " + Quoted(record) +
                " has been removed.");
}

// Every backup that a restore writes into the target must hold the source's bytes: one that is
// shorter refuses the restore before the first byte moves.
Ending RefuseShortBackups(const Carry& carry,
                          const std::vector<std::unique_ptr<FileStream>>& backups) {
  const PatchPlan& plan = carry.Job.Plan;
  const int number = carry.Number;
  for (std::size_t index = 0; index < plan.Sources.size(); ++index) {
    const SourceEntry& entry = plan.Sources[index];
    const platform::Result<std::int64_t> size = backups[index]->Size();
    WriteFailure failure;
    failure.File = BackupName(entry, number);
    if (!size) {
      failure.What = WriteFailure::Kind::kSave;
      failure.Reason = size.Error();
    } else if (*size > 0 && *size < entry.Size) {
      failure.What = WriteFailure::Kind::kOriginTooShort;
      failure.Size = *size;
      failure.Needed = entry.Size;
    }
    if (Ending ending =
            FailOnWriteFailure(carry.Report, failure, kBackupRole, Outcome::kRestoringFailed)) {
      return ending;
    }
  }
  return {};
}

// The target's present bytes at every place that a restore writes are kept first (never in
// backup N), and a record names them before the first byte moves: a failed write puts them back
// at once, a killed restore is rolled back by the next run (see leftovers.cpp). When the
// restore ends, its record goes first and the kept bytes after it.
Ending KeepTargetBeforeRestore(const Carry& carry, WriteTransaction& before) {
  const PatchJob& job = carry.Job;
  const int number = carry.Number;
  CommitReport& report = carry.Report;
  for (const SourceEntry& entry : job.Plan.Sources) {
    if (entry.Size <= 0) continue;
    const NewContent content =
        FromTarget(BeforeRestoreName(entry, number), entry.Size, job.Plan.TargetAddress(entry));
    if (Ending ending = FailOnWriteFailure(report, before.Save(job.Target, content), kBackupRole,
                                           Outcome::kRestoringFailed)) {
      return ending;
    }
  }
  return FailOnWriteFailure(report, before.Replace(), kBackupRole, Outcome::kRestoringFailed);
}

// The kept bytes share their names among targets: while a restore of backup N into another
// target has not been rolled back, its record and kept bytes stay, and no restore of N begins.
Step<std::string> RestoreRecordName(const Carry& carry) {
  const PatchJob& job = carry.Job;
  const int number = carry.Number;
  const PatchPlan& plan = job.Plan;
  const std::vector<std::string> places =
      RecordPlaces(plan, number, job.Target, RecordKind::kRestore);
  for (const std::string& place : places) {
    if (!platform::FileExists(place)) continue;
    const ParsedRecord record = ReadRecord(place);
    if (RecordOfTarget(record, job.Target)) continue;
    carry.Explain("A restore of backup " + std::to_string(number) +
                  " into another target did not complete (" + Quoted(place) +
                  "): the files it names hold that target's bytes from before it. Start this "
                  "patch on that target first, which puts them back, or remove that record. "
                  "Nothing was changed.");
    return Failed{Outcome::kRestoringFailed};
  }
  std::vector<std::string> names{places.front(), PendingName(places.front())};
  for (const SourceEntry& entry : plan.Sources) {
    names.push_back(BeforeRestoreName(entry, number));
    names.push_back(PendingName(BeforeRestoreName(entry, number)));
  }
  for (const std::string& name : names) {
    if (!IsGivenFile(job.Run.Options, plan, job.Target, name)) continue;
    carry.Explain(Quoted(name) +
                  ", a file that a restore writes, is a file of this run; nothing was changed.");
    return Failed{Outcome::kRestoringFailed};
  }
  return places.front();
}

void RemoveKeptBytes(const PatchPlan& plan, int number) {
  std::vector<std::string> kept;
  for (const SourceEntry& entry : plan.Sources) {
    const std::string name = BeforeRestoreName(entry, number);
    if (platform::FileExists(name) && platform::RemoveFile(name)) kept.push_back(name);
  }
  FlushFoldersOf(kept);
}

// A process target that ended while the command wrote into it took its memory along: nothing is
// half written and nothing can be put back, so the record (where the command keeps one) goes
// instead of advising a restore into a process that no longer exists. False for a file target
// and for a process that still runs.
bool ForgetEndedProcess(const Carry& carry, WriteTransaction& transaction, RollBack what,
                        bool recorded) {
  const ResolvedTarget& target = carry.Job.Target;
  if (target.IsFile() || ProcessStillRuns(carry.Job.Run, target.Pid, target.Name)) return false;
  const bool removed = recorded && transaction.Complete();
  if (removed && what == RollBack::kRestore) RemoveKeptBytes(carry.Job.Plan, carry.Number);
  carry.Report.Told(commit::ProcessEnded{what, carry.Number, target.Pid,
                                         recorded ? transaction.RecordName() : std::string(),
                                         removed});
  return true;
}

// After a failed write, the places up to `failed` get back the bytes they held before the
// restore; then the restore's record and kept bytes go. When that fails they stay, and the next
// run tries again.
void PutBackBeforeRestore(const Carry& carry, WriteTransaction& before, std::size_t failed) {
  const PatchJob& job = carry.Job;
  const int number = carry.Number;
  CommitReport& report = carry.Report;
  const PatchPlan& plan = job.Plan;
  if (ForgetEndedProcess(carry, before, RollBack::kRestore, true)) return;
  report.Told(commit::RollingBack{RollBack::kRestore, number});
  bool putBack = true;
  for (std::size_t index = 0; index <= failed && index < plan.Sources.size(); ++index) {
    const SourceEntry& entry = plan.Sources[index];
    if (entry.Size <= 0) continue;
    const std::string name = BeforeRestoreName(entry, number);
    const RecordPlace place{plan.TargetAddress(entry), entry.Size};
    const platform::Result<WrittenBack> written = WriteBackDiffering(job.Target, name, place);
    if (!written) {
      report.Told(FailedBecause{CauseOf(written)});
      putBack = false;
    } else if (Refused(written->Refused)) {
      report.Told(RefusedTransfer{written->Refused});
      putBack = false;
    }
  }
  if (putBack) putBack = static_cast<bool>(FlushTargetFile(job.Target));
  const bool whole = putBack && before.Complete();
  if (whole) RemoveKeptBytes(plan, number);
  report.Told(commit::RolledBack{RollBack::kRestore, number, whole, before.RecordName()});
}

// Opens backup N of every source for the restore; the held sources go first.
Step<std::vector<std::unique_ptr<FileStream>>> OpenBackups(const Carry& carry) {
  const PatchPlan& plan = carry.Job.Plan;
  std::vector<std::unique_ptr<FileStream>> backups;
  for (std::size_t index = 0; index < plan.Sources.size(); ++index) {
    carry.Held.Release(index);
    const std::string name = BackupName(plan.Sources[index], carry.Number);
    OpenedStream backup = OpenBackupToRestore(name);
    if (!backup) {
      carry.Report.Told(UnopenedFile{name, backup.Error(), kBackupRole});
      return Failed{Outcome::kCannotReadBackup, {name}};
    }
    backups.push_back(std::move(*backup));
  }
  return backups;
}

// Loads one backup into the target as a line of its own; an empty backup is passed over.
platform::Result<WrittenBack> LoadBackup(const Carry& carry, FileStream& backup,
                                         const SourceEntry& entry) {
  const PatchJob& job = carry.Job;
  CommitReport& report = carry.Report;
  const platform::Result<std::int64_t> size = backup.Size();
  if (!size) return size.Error();
  if (*size == 0) return WrittenBack{};
  const std::int64_t address = job.Plan.TargetAddress(entry);
  report.Told(commit::LineBegins{SourceAction::kLoad, BackupName(entry, carry.Number), address});
  platform::Result<WrittenBack> loaded =
      WriteBackDiffering(job.Target, backup, {address, entry.Size});
  if (loaded && !Refused(loaded->Refused)) {
    report.Told(commit::LineDone{loaded->Changed ? LineVerdict::kOk : LineVerdict::kEqual});
  }
  return loaded;
}

// Loads backup N into the target, line by line; whether any byte changed, or the end of the run
// after the target was given its bytes from before back.
Step<bool> LoadBackups(const Carry& carry, std::vector<std::unique_ptr<FileStream>>& backups,
                       WriteTransaction& before) {
  const PatchPlan& plan = carry.Job.Plan;
  CommitReport& report = carry.Report;
  bool changed = false;
  for (std::size_t index = 0; index < plan.Sources.size(); ++index) {
    const platform::Result<WrittenBack> loaded =
        LoadBackup(carry, *backups[index], plan.Sources[index]);
    if (!loaded || Refused(loaded->Refused)) {
      if (!loaded) {
        report.Told(FailedBecause{CauseOf(loaded)});
      } else {
        report.Told(RefusedTransfer{loaded->Refused});
      }
      PutBackBeforeRestore(carry, before, index);
      return Failed{Outcome::kRestoringFailed};
    }
    changed = changed || loaded->Changed;
    backups[index].reset();
  }
  if (changed && !FlushTargetFile(carry.Job.Target)) {
    PutBackBeforeRestore(carry, before, plan.Sources.size());
    return Failed{Outcome::kRestoringFailed};
  }
  return changed;
}

RunEnd Restore(const Carry& carry) {
  const PatchJob& job = carry.Job;
  const int number = carry.Number;
  CommitReport& report = carry.Report;
  const PatchPlan& plan = job.Plan;
  // A backup name that reaches the target would be read as its own backup.
  if (Ending ending =
          RefuseBackupCollisions(job, number, number, BackupFiles::WithCommitFiles, report)) {
    return ending.End();
  }
  Step<std::vector<std::unique_ptr<FileStream>>> backups = OpenBackups(carry);
  if (backups.Ended()) return backups.End();
  if (Ending ending = RefuseShortBackups(carry, *backups)) return ending.End();
  Step<std::string> recordName = RestoreRecordName(carry);
  if (recordName.Ended()) return recordName.End();
  WriteTransaction before(*recordName, MakeRecordFacts("restore", number, plan, job.Target));
  if (Ending ending = KeepTargetBeforeRestore(carry, before)) return ending.End();
  const Step<bool> changed = LoadBackups(carry, *backups, before);
  if (changed.Ended()) return changed.End();
  // The restore's record goes before the commit's: a run killed between the two finds the
  // commit's record and advises this restore again, never a roll-back to the half-patched bytes
  // with no word.
  if (before.Complete()) {
    RemoveKeptBytes(plan, number);
    ForgetInterruptedCommit(carry);
  } else {
    carry.Explain("The record " + Quoted(before.RecordName()) +
                  " could not be removed: the next run of this patch on this target takes the "
                  "restore back, and restoring backup " +
                  std::to_string(number) + " again completes it.");
  }
  if (!*changed) return Finished{Outcome::kNothingToChange};
  return Finished{Outcome::kRestoringDone};
}

// Commit -------------------------------------------------------------------------------------

// Copies the entry's bytes from the start of `from` into the target at the entry's place: kNone
// when they went through, the target's refusal, or a file's failure.
TargetTransfer WriteFromStream(PatchJob job, const SourceEntry& entry, FileStream& from) {
  const std::int64_t address = job.Plan.TargetAddress(entry);
  platform::Result<Buffer> buffer = AllocateChunkBuffer(entry.Size);
  if (!buffer) return buffer.Error();
  TargetRefusal refusal = TargetRefusal::kNone;
  if (const platform::Result<void> start = from.Seek(0); !start) return start.Error();
  const platform::Result<bool> written =
      TryEachUnitChunk(address, job.Target.Bytes->UnitSize(), entry.Size,
                       [&](std::int64_t offset, std::int64_t count) -> platform::Result<bool> {
                         if (platform::Result<bool> read = ReadPiece(from, *buffer, count); !read)
                           return read;
                         const TargetTransfer transfer =
                             WriteIntoTarget(job.Target, buffer->get(), address + offset, count);
                         if (!transfer) return transfer.Error();
                         refusal = *transfer;
                         return !Refused(refusal);
                       });
  if (!written) return written.Error();
  return refusal;
}

// A target that the check found not writable never gets a commit: not a backup is touched.
Ending RefuseUnwritableTarget(const Carry& carry) {
  if (carry.Job.Target.Writable) return {};
  carry.Explain(
      "The target cannot be written (see the warning above): nothing was committed, no backup "
      "was touched.");
  return Failed{Outcome::kPatchingFailed};
}

// Why a commit with backup N waits for a command with N that did not complete: `record`
// is its record; whether backup N is there; `ofRestore`: the record is a stopped restore's.
void ExplainInterruptedCommitFirst(const Carry& carry, const std::string& record,
                                   bool backupPresent, bool ofRestore) {
  const std::string n = std::to_string(carry.Number);
  const std::string restoreFirst =
      "Restore backup " + n + " first (type \"" + n + "\"), or remove ";
  if (ofRestore) {
    carry.Explain("A restore of backup " + n + " did not complete (" + Quoted(record) +
                  "), so the target may hold part of backup " + n + ", and a commit with backup " +
                  n + " would replace backup " + n + " by those bytes. " +
                  (backupPresent ? restoreFirst : std::string("Remove ")) + Quoted(record) +
                  " if the target is known to be whole.");
  } else if (backupPresent) {
    carry.Explain("A commit with backup " + n + " did not complete, so backup " + n +
                  " holds the only copy of the target's bytes from before it. " + restoreFirst +
                  Quoted(record) + " if the target is known to be whole.");
  } else {
    carry.Explain("A commit with backup " + n + " did not complete, and backup " + n +
                  " is no longer there to bring back the target's bytes from before it. Remove " +
                  Quoted(record) + " once the target is known to be whole.");
  }
}

// A target that a commit with backup N may have left half patched must get backup N back
// before backup N is replaced by its present (patched) bytes.
// The same after a restore of backup N that could not be rolled back: the target may hold part
// of backup N, and backup N is the whole of it.
Ending RefuseAfterInterruptedCommit(const Carry& carry) {
  const int number = carry.Number;
  const auto index = static_cast<std::size_t>(number);
  const bool ofRestore = carry.Interrupted.Records[index].empty();
  const std::string& record =
      ofRestore ? carry.Interrupted.StuckRestores[index] : carry.Interrupted.Records[index];
  if (record.empty()) return {};
  ExplainInterruptedCommitFirst(carry, record, carry.Check.BackupPresent[index], ofRestore);
  return Failed{Outcome::kCannotWriteBackup, {BackupName(carry.Job.Plan.Sources.front(), number)}};
}

// After a failed write, the sources up to `failed` (written or partly written) get the bytes
// of backup N back.
void PutBackWrittenSources(const Carry& carry, WriteTransaction& transaction, std::size_t failed) {
  const PatchPlan& plan = carry.Job.Plan;
  const int number = carry.Number;
  CommitReport& report = carry.Report;
  report.Told(commit::RollingBack{RollBack::kCommit, number});
  bool putBack = true;
  for (std::size_t index = 0; index <= failed && index < plan.Sources.size(); ++index) {
    const SourceEntry& entry = plan.Sources[index];
    if (!carry.Check.Sources[index].Write || entry.Size == 0) continue;
    putBack = PutBack(carry, entry, BackupName(entry, number)) && putBack;
  }
  if (putBack) putBack = static_cast<bool>(FlushTargetFile(carry.Job.Target));
  const bool whole = putBack && transaction.Complete();
  report.Told(commit::RolledBack{RollBack::kCommit, number, whole, transaction.RecordName()});
}

// Writes the sources that the check marked; the backups are complete before the first byte
// moves.
Ending WriteSources(const Carry& carry, WriteTransaction& transaction) {
  const PatchJob& job = carry.Job;
  const CheckResult& check = carry.Check;
  const int number = carry.Number;
  CommitReport& report = carry.Report;
  const PatchPlan& plan = job.Plan;
  for (std::size_t index = 0; index < plan.Sources.size(); ++index) {
    const SourceEntry& entry = plan.Sources[index];
    const SourceCheck& source = check.Sources[index];
    if (entry.Size == 0) continue;
    const std::int64_t address = plan.TargetAddress(entry);
    if (source.Write) {
      // The bytes come from the chosen patch's source; its backups stay beside the first's.
      report.Told(commit::LineBegins{SourceAction::kWrite, carry.Held.WrittenName(entry), address});
    } else {
      report.Told(commit::LineBegins{SourceAction::kBackup, BackupName(entry, number), address});
    }
    const TargetTransfer written =
        source.Write ? WriteFromStream(job, entry, carry.Held.Source(index)) : TargetRefusal::kNone;
    if (!written || Refused(*written)) {
      if (!written) {
        report.Told(commit::WritingFailed{entry, address, CauseOf(written)});
      } else {
        report.Told(RefusedTransfer{*written});
      }
      const bool forced = job.Run.Options.ForcedMode;
      if (!ForgetEndedProcess(carry, transaction, RollBack::kCommit, !forced) && !forced) {
        PutBackWrittenSources(carry, transaction, index);
      }
      return Failed{Outcome::kPatchingFailed};
    }
    report.Told(commit::LineDone{LineVerdict::kOk});
  }
  if (const platform::Result<void> flushed = FlushTargetFile(job.Target); !flushed) {
    return Failed{Outcome::kPatchingFailed, {}, FailureReason(flushed.Error())};
  }
  return {};
}

WriteFailure TargetChangedAt(const PatchJob& job, std::int64_t address) {
  WriteFailure changed;
  changed.What = WriteFailure::Kind::kTargetChanged;
  changed.File = job.Target.Name;
  changed.Address = address;
  return changed;
}

// A regular file target whose change token differs from the check's was written (or replaced)
// by another program since the check, wherever that was: the commit stops before the first byte
// of the target or a backup moves.
Ending RefuseTargetChangedSinceCheck(const Carry& carry) {
  const std::optional<platform::FileChangeToken>& seen = carry.Check.TargetToken;
  if (!seen) return {};
  const platform::Result<platform::FileChangeToken> now =
      platform::ChangeTokenOf(carry.Job.Target.Name);
  if (now && *now == *seen) return {};
  WriteFailure changed = TargetChangedAt(carry.Job, 0);
  changed.SomewhereInTarget = true;
  return FailOnWriteFailure(carry.Report, changed, kTargetRole, Outcome::kPatchingFailed);
}

// After the only-copy question, which may wait long: a file target must still hold exactly the
// bytes that the pending backups saved, or another program's bytes would be in neither.
Ending RefuseTargetChangedSinceSave(const Carry& carry) {
  const PatchJob& job = carry.Job;
  if (!job.Target.IsFile()) return {};
  for (const SourceEntry& entry : job.Plan.Sources) {
    const std::int64_t address = job.Plan.TargetAddress(entry);
    const platform::Result<bool> held =
        FileHoldsTargetBytes(job.Target, PendingName(BackupName(entry, carry.Number)), address,
                             entry.Size, carry.Report);
    if (!held) return Failed{Outcome::kPatchingFailed, {}, FailureReason(held)};
    if (*held) continue;
    return FailOnWriteFailure(carry.Report, TargetChangedAt(job, address), kTargetRole,
                              Outcome::kPatchingFailed);
  }
  return {};
}

// Backup N of every source is saved completely before the target is written. The target's bytes
// of a file target must still be those that the check saw: the save compares the bytes that the
// check read, the change token guards the rest, and after the only-copy question the target is
// compared with the saved backups once more.
Ending SaveBackups(const Carry& carry, WriteTransaction& transaction) {
  const PatchJob& job = carry.Job;
  const CheckResult& check = carry.Check;
  const int number = carry.Number;
  CommitReport& report = carry.Report;
  const PatchPlan& plan = job.Plan;
  for (const SourceEntry& entry : plan.Sources) {
    const std::string name = BackupName(entry, number);
    if (const WriteFailure failure = transaction.VerifyWritable(name)) {
      report.Told(UnopenedFile{name, failure.Reason, kBackupRole});
      return Failed{Outcome::kCannotWriteBackup, {name}};
    }
  }
  for (std::size_t index = 0; index < plan.Sources.size(); ++index) {
    const SourceEntry& entry = plan.Sources[index];
    NewContent content =
        FromTarget(BackupName(entry, number), entry.Size, plan.TargetAddress(entry));
    if (job.Target.IsFile()) {
      content.SeenBytes = check.Sources[index].SeenBytes;
      content.SeenDigest = check.Sources[index].SeenDigest;
    }
    if (Ending ending = FailOnWriteFailure(report, transaction.Save(job.Target, content),
                                           kBackupRole, Outcome::kPatchingFailed)) {
      return ending;
    }
  }
  if (BackupIsOnlyCopy(job, check, number, report)) {
    if (Ending ending = report.Ask(question::ReplacingOnlyCopy{number})) return ending;
    if (Ending ending = RefuseTargetChangedSinceSave(carry)) return ending;
  }
  if (Ending ending = RefuseTargetChangedSinceCheck(carry)) return ending;
  return FailOnWriteFailure(report, transaction.Replace(), kBackupRole, Outcome::kPatchingFailed);
}

// Forced mode saves no backups, so nothing else reads the target between the check and the
// writes: the bytes of a file target that the check read are read again first (all that will be
// written where the target has no change token), the token guards the rest, and a change since
// the check refuses the commit before the first byte moves.
Ending RefuseChangedTarget(const Carry& carry) {
  const PatchJob& job = carry.Job;
  const CheckResult& check = carry.Check;
  CommitReport& report = carry.Report;
  const PatchPlan& plan = job.Plan;
  if (!job.Target.IsFile()) return {};
  for (std::size_t index = 0; index < plan.Sources.size(); ++index) {
    const SourceEntry& entry = plan.Sources[index];
    const SourceCheck& seen = check.Sources[index];
    if (!seen.Write || entry.Size <= 0) continue;
    TargetRefusal refusal = TargetRefusal::kNone;
    const platform::Result<std::uint64_t> digest =
        TargetDigest(job.Target, plan.TargetAddress(entry), seen.SeenBytes, refusal);
    if (!digest) return Failed{Outcome::kPatchingFailed, {}, FailureReason(digest)};
    if (Refused(refusal)) {
      report.Told(RefusedTransfer{refusal});
      return Failed{Outcome::kPatchingFailed};
    }
    const bool guarded = seen.SeenBytes == entry.Size || check.TargetToken;
    if (guarded && *digest == seen.SeenDigest) continue;
    return FailOnWriteFailure(report, TargetChangedAt(job, plan.TargetAddress(entry)), kTargetRole,
                              Outcome::kPatchingFailed);
  }
  return RefuseTargetChangedSinceCheck(carry);
}

// The record's name for a commit; forced mode keeps no backups, so it writes no record either.
Step<std::string> CommitRecordName(const Carry& carry) {
  if (carry.Job.Run.Options.ForcedMode) return carry.Job.Plan.InterruptedRecordName(carry.Number);
  return RecordNameOrFail(carry.Job, carry.Number, carry.Report);
}

// A commit is complete once its record is gone. One that stays would have every later run take
// the commit for an interrupted one, so the run does not end as a completed commit.
Ending RemoveCommitRecord(const Carry& carry, WriteTransaction& transaction) {
  const platform::Result<void> removed = transaction.RemoveRecord();
  if (removed) return {};
  const std::string n = std::to_string(carry.Number);
  carry.Explain("The target is patched and backup " + n +
                " holds its bytes from before, but the "
                "record " +
                Quoted(transaction.RecordName()) +
                " of this commit could not be "
                "removed: " +
                FailureReason(removed.Error(), "") +
                ". Until that file is removed, "
                "every run of this patch on this target takes the commit for one that did not "
                "complete: removing it keeps the patch, restoring backup " +
                n + " (type \"" + n + "\") undoes it.");
  return Failed{Outcome::kPatchingFailed};
}

RunEnd Commit(const Carry& carry) {
  const PatchJob& job = carry.Job;
  const int number = carry.Number;
  CommitReport& report = carry.Report;
  if (Ending ending = RefuseUnwritableTarget(carry)) return ending.End();
  const bool forced = job.Run.Options.ForcedMode;
  if (!forced) {
    if (Ending ending =
            RefuseBackupCollisions(job, number, number, BackupFiles::WithCommitFiles, report)) {
      return ending.End();
    }
  }
  Step<std::string> recordName = CommitRecordName(carry);
  if (recordName.Ended()) return recordName.End();
  WriteTransaction transaction(*recordName,
                               MakeRecordFacts("commit", number, job.Plan, job.Target));
  if (!forced) {
    if (Ending ending = RefuseAfterInterruptedCommit(carry)) return ending.End();
    if (Ending ending = SaveBackups(carry, transaction)) return ending.End();
  } else {
    if (Ending ending = RefuseChangedTarget(carry)) return ending.End();
  }
  if (Ending ending = WriteSources(carry, transaction)) return ending.End();
  if (!forced) {
    if (Ending ending = RemoveCommitRecord(carry, transaction)) return ending.End();
  }
  return Finished{Outcome::kPatchingDone};
}

Announcement AnnouncementOf(const RunOptions& options, const CheckResult& check,
                            CarryOutRequest request) {
  const int number = request.SelectedBackup;
  if (number == kRebuild) return Announcement::kRebuildSources;
  if (request.RestoreRequested) return Announcement::kRestore;
  if (NothingToCommit(options, check, number)) return Announcement::kNothingToCommit;
  if (options.ForcedMode) return Announcement::kForcedCommit;
  return Announcement::kCommit;
}

}  // namespace

RunEnd CarryOutCommand(PatchJob job, const InterruptedCommits& interrupted,
                       const CheckResult& check, HeldSources held, CarryOutRequest request,
                       CommitReport& report) {
  const int number = request.SelectedBackup;
  const Announcement announcement = AnnouncementOf(job.Run.Options, check, request);
  if (Ending ending = report.Announce(announcement, number)) return ending.End();
  const Carry carry{job, interrupted, check, held, number, report};
  switch (announcement) {
    case Announcement::kNothingToCommit:
      return Finished{Outcome::kNothingToDo};
    case Announcement::kRebuildSources:
      return Rebuild(carry);
    case Announcement::kRestore:
      return Restore(carry);
    case Announcement::kCommit:
    case Announcement::kForcedCommit:
      break;
  }
  return Commit(carry);
}

}  // namespace patcher
