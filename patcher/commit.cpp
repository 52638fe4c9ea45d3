// Carrying out the accepted command: commit the patch, restore a backup, or rebuild the sources
// from the target. Every way ends the run.

#include "patcher/commit.h"

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <limits>
#include <memory>
#include <new>
#include <string>
#include <system_error>
#include <vector>

#include "patcher/backup_collisions.h"
#include "patcher/buffer.h"
#include "patcher/dialogue.h"
#include "patcher/open_files.h"
#include "patcher/target_access.h"
#include "patcher/text_utils.h"
#include "patcher/write_engine.h"
#include "platform/files.h"

namespace patcher {

namespace {

using platform::FileStream;

// A file target keeps its new bytes in the operating system's cache until this pushes them out.
void FlushTargetFile(ResolvedTarget& target) {
  if (target.Bytes) Must(target.Bytes->Flush());
}

// A commit with backup 0 when no source differs has nothing to do. Forced mode writes equal
// sources again and a two-patch run writes the chosen patch, so neither ever is.
bool NothingToCommit(const RunOptions& options, const CheckResult& check, int backup) {
  return check.NoChanges && !options.ForcedMode && !options.TwoPatches() && backup == 0;
}

// Announcements ------------------------------------------------------------------------------

Ending AnnounceRebuild(RunContext& run) {
  Screen& out = run.Out;
  out.EndLine();
  PutWarning(out, kRebuildDestroysSources);
  out.EndLine();
  if (run.Batch()) out.EndLine();  // an empty line before the automatic answer
  return ConfirmOrAutoContinue(run, LightCyan);
}

void AnnounceRestore(Screen& out, int number) {
  out.EndLine();
  out.Paint(LightGreen, "Restoring from backup: " + std::to_string(number));
  out.EndLine();
}

Ending AnnounceCommit(RunContext& run, const CheckResult& check, int number) {
  if (NothingToCommit(run.Options, check, number)) {
    return Finished{Outcome::kNothingToDo};
  }
  if (run.Options.ForcedMode) return {};
  Screen& out = run.Out;
  out.EndLine();
  out.Paint(Yellow, "New backup name: ");
  out.Paint(White, std::to_string(number));
  out.EndLine();
  return {};
}

// Rebuild ------------------------------------------------------------------------------------

// The sources get the target's bytes through the write engine: every source is whole, old or
// new, whatever stops the rebuild.
RunEnd Rebuild(RunContext& run, const PatchPlan& plan, ResolvedTarget& target, HeldSources& held) {
  // The check pass's streams deny writing; they go before the sources are replaced.
  held.ReleaseAll();
  Step<std::string> recordName = RecordNameOrFail(run, plan, kSourceFiles, target);
  if (recordName.Ended()) return recordName.End();
  WriteTransaction transaction(*recordName, MakeRecordFacts("rebuild", kSourceFiles, plan, target));
  if (Ending ending = RefuseSourceCompanionsOfRun(run, plan, target, transaction.RecordName())) {
    return ending.End();
  }
  for (const SourceEntry& entry : plan.Sources) {
    if (const WriteFailure failure = transaction.VerifyWritable(entry.Name, true)) {
      return FailToOpen(run, entry.Name, failure.Reason, kSourceRole,
                        {Outcome::kCannotWriteSource, {entry.Name}});
    }
  }
  Screen& out = run.Out;
  for (const SourceEntry& entry : plan.Sources) {
    if (entry.Size <= 0) continue;
    out.Paint(LightCyan, "   Save: ");
    out.Paint(White, std::to_string(plan.TargetAddress(entry)) + " to \"" + entry.Name + "\" - ");
    out.ResetColor();
    const NewContent content = FromTarget(entry.Name, entry.Size, plan.TargetAddress(entry));
    if (Ending ending = FailOnWriteFailure(run, transaction.Save(out, target, content), kSourceRole,
                                           Outcome::kRebuildingFailed)) {
      return ending.End();
    }
    out.Paint(LightGreen, "OK");
    out.EndLine();
  }
  if (Ending ending =
          FailOnWriteFailure(run, transaction.Replace(), kSourceRole, Outcome::kRebuildingFailed)) {
    return ending.End();
  }
  transaction.Complete();
  return Finished{Outcome::kRebuildingDone};
}

// Restore ------------------------------------------------------------------------------------

// What loading a backup into the target did.
enum class Loaded { kRefused, kEqual, kWritten };

// Writes the pieces of the backup that differ from the target. A backup shorter than Size is a
// failed read. Pieces already equal are not written, so a piece that a failed commit never
// reached needs no write to be put back. kRefused when the target refused a transfer.
Loaded LoadBackupPieces(Screen& out, const PatchPlan& plan, ResolvedTarget& target,
                        const SourceEntry& entry, FileStream& backup) {
  const std::int64_t address = plan.TargetAddress(entry);
  Buffer present = AllocateChunkBuffer(entry.Size);
  Buffer saved = AllocateChunkBuffer(entry.Size);
  bool written = false;
  Must(backup.Seek(0));
  const bool through = ForEachChunk(entry.Size, [&](std::int64_t offset, std::int64_t count) {
    if (!TargetRead(out, target, present.get(), address + offset, count)) return false;
    Must(backup.ReadExact(saved.get(), count));
    if (std::memcmp(present.get(), saved.get(), static_cast<std::size_t>(count)) != 0) {
      if (!TargetWrite(out, target, saved.get(), address + offset, count)) return false;
      written = true;
    }
    return true;
  });
  if (!through) return Loaded::kRefused;
  return written ? Loaded::kWritten : Loaded::kEqual;
}

// Puts the backup's bytes back into the target; false when anything failed.
bool PutBack(RunContext& run, const PatchPlan& plan, ResolvedTarget& target,
             const SourceEntry& entry, const std::string& backupName) {
  OpenedStream backup = OpenBackupToRead(backupName);
  if (!backup) {
    ExplainOpenFailure(run, backupName, backup.Error(), kBackupRole);
    return false;
  }
  Loaded loaded = Loaded::kRefused;
  return Succeeds([&] { loaded = LoadBackupPieces(run.Out, plan, target, entry, **backup); }) &&
         loaded != Loaded::kRefused;
}

// After backup N is back in the target, a record of an interrupted commit with N is done with.
void ForgetInterruptedCommit(RunContext& run, const InterruptedCommits& interrupted, int number) {
  const std::string& record = interrupted.Records[static_cast<std::size_t>(number)];
  if (record.empty()) return;
  if (RemoveAndFlush(record)) {
    run.Out.Explain("Backup " + std::to_string(number) +
                    " is back in the target; the record of the interrupted commit " +
                    Quoted(record) + " has been removed.");
  }
}

// Every backup that a restore writes into the target must hold the source's bytes: one that is
// shorter refuses the restore before the first byte moves.
Ending RefuseShortBackups(RunContext& run, const PatchPlan& plan,
                          const std::vector<std::unique_ptr<FileStream>>& backups, int number) {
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
    if (Ending ending = FailOnWriteFailure(run, failure, kBackupRole, Outcome::kRestoringFailed)) {
      return ending;
    }
  }
  return {};
}

// The target's present bytes at every place that a restore writes are kept first (never in
// backup N), and a record names them before the first byte moves: a failed write puts them back
// at once, a killed restore is rolled back by the next run (see interrupted_commit.cpp). When the
// restore ends, its record goes first and the kept bytes after it.
Ending KeepTargetBeforeRestore(RunContext& run, const PatchPlan& plan, ResolvedTarget& target,
                               WriteTransaction& before, int number) {
  for (const SourceEntry& entry : plan.Sources) {
    if (entry.Size <= 0) continue;
    const NewContent content =
        FromTarget(BeforeRestoreName(entry, number), entry.Size, plan.TargetAddress(entry));
    if (Ending ending = FailOnWriteFailure(run, before.Save(run.Out, target, content), kBackupRole,
                                           Outcome::kRestoringFailed)) {
      return ending;
    }
  }
  return FailOnWriteFailure(run, before.Replace(), kBackupRole, Outcome::kRestoringFailed);
}

// The kept bytes share their names among targets: while a restore of backup N into another
// target has not been rolled back, its record and kept bytes stay, and no restore of N begins.
Step<std::string> RestoreRecordName(RunContext& run, const PatchPlan& plan,
                                    const ResolvedTarget& target, int number) {
  const std::string thisTarget = TargetFact(target);
  const std::vector<std::string> places = RecordPlaces(plan, number, target, RecordKind::kRestore);
  for (const std::string& place : places) {
    if (!platform::FileExists(place)) continue;
    const ParsedRecord record = ReadRecord(place);
    if (record.Known && record.Facts.Target == thisTarget) continue;
    run.Out.Explain("A restore of backup " + std::to_string(number) +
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
    if (!IsGivenFile(run.Options, plan, target, name)) continue;
    run.Out.Explain(Quoted(name) +
                    ", a file that a restore writes, is a file of this run; "
                    "nothing was changed.");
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

// After a failed write, the places up to `failed` get back the bytes they held before the
// restore; then the restore's record and kept bytes go. When that fails they stay, and the next
// run tries again.
void PutBackBeforeRestore(RunContext& run, const PatchPlan& plan, ResolvedTarget& target,
                          WriteTransaction& before, int number, std::size_t failed) {
  run.Out.Explain("Writing the target failed: putting back the bytes it held before the restore.");
  bool putBack = true;
  for (std::size_t index = 0; index <= failed && index < plan.Sources.size(); ++index) {
    const SourceEntry& entry = plan.Sources[index];
    if (entry.Size <= 0) continue;
    const std::string name = BeforeRestoreName(entry, number);
    const RecordPlace place{plan.TargetAddress(entry), entry.Size};
    std::string reason;
    std::optional<bool> written;
    if (!Succeeds([&] { written = WriteBackDiffering(run.Out, target, name, place); }, &reason) ||
        !written) {
      if (!reason.empty()) run.Out.Explain(reason);
      putBack = false;
    }
  }
  if (putBack) putBack = Succeeds([&] { FlushTargetFile(target); });
  if (putBack && before.Complete()) {
    RemoveKeptBytes(plan, number);
    run.Out.Explain("The target holds its bytes from before the restore again.");
  } else {
    run.Out.Explain(
        "The target may be partly restored: the next run of this patch on this target "
        "puts back its bytes from before the restore (kept as named in " +
        Quoted(before.RecordName()) + ").");
  }
}

RunEnd Restore(RunContext& run, const PatchPlan& plan, ResolvedTarget& target,
               const InterruptedCommits& interrupted, HeldSources& held, int number) {
  // A backup name that reaches the target would be read as its own backup.
  if (Ending ending =
          RefuseBackupCollisions(run, plan, target, number, number, BackupFiles::WithCommitFiles)) {
    return ending.End();
  }
  std::vector<std::unique_ptr<FileStream>> backups;
  for (std::size_t index = 0; index < plan.Sources.size(); ++index) {
    const SourceEntry& entry = plan.Sources[index];
    held.Release(index);
    const std::string name = BackupName(entry, number);
    OpenedStream backup = OpenBackupToRestore(name);
    if (!backup) {
      return FailToOpen(run, name, backup.Error(), kBackupRole,
                        {Outcome::kCannotReadBackup, {name}});
    }
    backups.push_back(std::move(*backup));
  }
  if (Ending ending = RefuseShortBackups(run, plan, backups, number)) return ending.End();
  Step<std::string> recordName = RestoreRecordName(run, plan, target, number);
  if (recordName.Ended()) return recordName.End();
  WriteTransaction before(*recordName, MakeRecordFacts("restore", number, plan, target));
  if (Ending ending = KeepTargetBeforeRestore(run, plan, target, before, number)) {
    return ending.End();
  }
  Screen& out = run.Out;
  bool changed = false;
  for (std::size_t index = 0; index < plan.Sources.size(); ++index) {
    const SourceEntry& entry = plan.Sources[index];
    FileStream& backup = *backups[index];
    std::string reason;
    Loaded loaded = Loaded::kEqual;
    const bool succeeded = Succeeds(
        [&] {
          if (Must(backup.Size()) == 0) return;  // an empty backup is passed over
          out.Paint(LightCyan, "   Load: ");
          out.Paint(White, Quoted(BackupName(entry, number)) + " to " +
                               std::to_string(plan.TargetAddress(entry)) + "  - ");
          out.ResetColor();
          loaded = LoadBackupPieces(out, plan, target, entry, backup);
          if (loaded == Loaded::kRefused) return;
          if (loaded == Loaded::kWritten) {
            out.Paint(LightGreen, "OK");
            changed = true;
          } else {
            out.Paint(Yellow, "equal");
          }
          out.EndLine();
        },
        &reason);
    if (!succeeded || loaded == Loaded::kRefused) {
      if (!reason.empty()) run.Out.Explain(reason);
      PutBackBeforeRestore(run, plan, target, before, number, index);
      return Failed{Outcome::kRestoringFailed};
    }
    backups[index].reset();
  }
  if (changed && !Succeeds([&] { FlushTargetFile(target); })) {
    PutBackBeforeRestore(run, plan, target, before, number, plan.Sources.size());
    return Failed{Outcome::kRestoringFailed};
  }
  // The restore's record goes before the commit's: a run killed between the two finds the
  // commit's record and advises this restore again, never a roll-back to the half-patched bytes
  // with no word.
  if (before.Complete()) {
    RemoveKeptBytes(plan, number);
    ForgetInterruptedCommit(run, interrupted, number);
  } else {
    run.Out.Explain("The record " + Quoted(before.RecordName()) +
                    " could not be removed: the next run of this patch on this target takes the "
                    "restore back, and restoring backup " +
                    std::to_string(number) + " again completes it.");
  }
  if (!changed) return Finished{Outcome::kNothingToChange};
  return Finished{Outcome::kRestoringDone};
}

// Commit -------------------------------------------------------------------------------------

void PrintCommitLine(Screen& out, const PatchPlan& plan, const SourceEntry& entry,
                     const SourceCheck& check, int number) {
  const std::string address = std::to_string(plan.TargetAddress(entry));
  if (check.Write) {
    out.Paint(LightCyan, "   Write: ");
    out.Paint(White, Quoted(entry.Name) + " to " + address + "  - ");
  } else {
    out.Paint(LightCyan, "   Backup: ");
    out.Paint(White, Quoted(BackupName(entry, number)) + " from " + address + "  - ");
  }
  out.ResetColor();
}

// Copies the entry's bytes from the start of `from` into the target at the entry's place; false
// when the target refused a write.
bool WriteFromStream(Screen& out, const PatchPlan& plan, ResolvedTarget& target,
                     const SourceEntry& entry, FileStream& from) {
  const std::int64_t address = plan.TargetAddress(entry);
  Buffer buffer = AllocateChunkBuffer(entry.Size);
  Must(from.Seek(0));
  return ForEachChunk(entry.Size, [&](std::int64_t offset, std::int64_t count) {
    Must(from.ReadExact(buffer.get(), count));
    return TargetWrite(out, target, buffer.get(), address + offset, count);
  });
}

// A target that the check found not writable never gets a commit: not a backup is touched.
Ending RefuseUnwritableTarget(RunContext& run, const ResolvedTarget& target) {
  if (target.Writable) return {};
  run.Out.Explain(
      "The target cannot be written (see the warning above): nothing was committed, no backup "
      "was touched.");
  return Failed{Outcome::kPatchingFailed};
}

// A target that a commit with backup N may have left half patched must get backup N back
// before backup N is replaced by its present (patched) bytes.
Ending RefuseAfterInterruptedCommit(RunContext& run, const PatchPlan& plan,
                                    const InterruptedCommits& interrupted, const CheckResult& check,
                                    int number) {
  const std::string& record = interrupted.Records[static_cast<std::size_t>(number)];
  if (record.empty()) return {};
  const std::string backup = BackupName(plan.Sources.front(), number);
  const std::string n = std::to_string(number);
  if (check.BackupPresent[static_cast<std::size_t>(number)]) {
    run.Out.Explain("A commit with backup " + n + " did not complete, so backup " + n +
                    " holds the only copy of the target's bytes from before it. Restore backup " +
                    n + " first (type \"" + n + "\"), or remove " + Quoted(record) +
                    " if the target is known to be whole.");
  } else {
    run.Out.Explain("A commit with backup " + n + " did not complete, and backup " + n +
                    " is no longer there to bring back the target's bytes from before it. "
                    "Remove " +
                    Quoted(record) + " once the target is known to be whole.");
  }
  return Failed{Outcome::kCannotWriteBackup, {backup}};
}

// After a failed write, the sources up to `failed` (written or partly written) get the bytes
// of backup N back. Returns whether all of them did.
bool PutBackWrittenSources(RunContext& run, const PatchPlan& plan, ResolvedTarget& target,
                           const CheckResult& check, int number, std::size_t failed,
                           WriteTransaction& transaction) {
  run.Out.Explain(
      "Writing the target failed: putting back the sources already written, from "
      "backup " +
      std::to_string(number) + ".");
  bool putBack = true;
  for (std::size_t index = 0; index <= failed && index < plan.Sources.size(); ++index) {
    const SourceEntry& entry = plan.Sources[index];
    if (!check.Sources[index].Write || entry.Size == 0) continue;
    putBack = PutBack(run, plan, target, entry, BackupName(entry, number)) && putBack;
  }
  if (putBack) putBack = Succeeds([&] { FlushTargetFile(target); });
  if (putBack && transaction.Complete()) {
    run.Out.Explain("The target holds its bytes from before the commit again.");
  } else {
    run.Out.Explain("The target may be half patched: restore backup " + std::to_string(number) +
                    " (type \"" + std::to_string(number) + "\") to bring back its bytes.");
  }
  return putBack;
}

// Writes the sources that the check marked; the backups are complete before the first byte
// moves.
Ending WriteSources(RunContext& run, const PatchPlan& plan, ResolvedTarget& target,
                    const CheckResult& check, HeldSources& held, int number,
                    WriteTransaction& transaction) {
  Screen& out = run.Out;
  for (std::size_t index = 0; index < plan.Sources.size(); ++index) {
    const SourceEntry& entry = plan.Sources[index];
    const SourceCheck& source = check.Sources[index];
    if (entry.Size == 0) continue;
    PrintCommitLine(out, plan, entry, source, number);
    std::string reason;
    bool written = true;
    if (source.Write &&
        (!Succeeds([&] { written = WriteFromStream(out, plan, target, entry, held.Source(index)); },
                   &reason) ||
         !written)) {
      if (!reason.empty()) {
        run.Out.Explain("Writing " + Quoted(entry.Name) + " (" + std::to_string(entry.Size) +
                        " bytes) into " + Quoted(target.Name) + " at " +
                        std::to_string(plan.TargetAddress(entry)) + " failed: " + reason);
      }
      if (!run.Options.ForcedMode) {
        PutBackWrittenSources(run, plan, target, check, number, index, transaction);
      }
      return Failed{Outcome::kPatchingFailed};
    }
    out.Paint(LightGreen, "OK");
    out.EndLine();
  }
  return FailOnError({Outcome::kPatchingFailed}, [&] { FlushTargetFile(target); });
}

// Whether two files hold the same bytes.
bool SameFileBytes(const std::string& a, const std::string& b) {
  auto first = OpenedOrThrow(OpenBackupToRead(a), a);
  auto second = OpenedOrThrow(OpenBackupToRead(b), b);
  const std::int64_t size = Must(first->Size());
  if (Must(second->Size()) != size) return false;
  Buffer one = AllocateChunkBuffer(size);
  Buffer two = AllocateChunkBuffer(size);
  return ForEachChunk(size, [&](std::int64_t, std::int64_t count) {
    Must(first->ReadExact(one.get(), count));
    Must(second->ReadExact(two.get(), count));
    return std::memcmp(one.get(), two.get(), static_cast<std::size_t>(count)) == 0;
  });
}

// Whether the file holds exactly the target's `size` bytes at `address`; false also when the
// target refused a read.
bool FileHoldsTargetBytes(Screen& out, ResolvedTarget& target, const std::string& name,
                          std::int64_t address, std::int64_t size) {
  auto file = OpenedOrThrow(OpenBackupToRead(name), name);
  if (Must(file->Size()) != size) return false;
  Buffer saved = AllocateChunkBuffer(size);
  Buffer present = AllocateChunkBuffer(size);
  return ForEachChunk(size, [&](std::int64_t offset, std::int64_t count) {
    Must(file->ReadExact(saved.get(), count));
    if (!TargetRead(out, target, present.get(), address + offset, count)) return false;
    return std::memcmp(saved.get(), present.get(), static_cast<std::size_t>(count)) == 0;
  });
}

// Whether replacing backup N (or kSourceFiles) loses bytes: the target does not hold them and no
// other backup does either. A file that cannot be compared counts as holding the only copy.
bool BackupIsOnlyCopy(Screen& out, const PatchPlan& plan, ResolvedTarget& target,
                      const CheckResult& check, int number) {
  if (number != kSourceFiles && !check.BackupPresent[static_cast<std::size_t>(number)]) {
    return false;
  }
  auto everySource = [&](auto holds) {
    bool all = false;
    Succeeds([&] { all = std::all_of(plan.Sources.begin(), plan.Sources.end(), holds); });
    return all;
  };
  const bool inTarget = everySource([&](const SourceEntry& entry) {
    return FileHoldsTargetBytes(out, target, BackupName(entry, number), plan.TargetAddress(entry),
                                entry.Size);
  });
  if (inTarget) return false;
  for (int other = 0; other <= kLastBackup; ++other) {
    if (other == number) continue;
    const bool inOther = everySource([&](const SourceEntry& entry) {
      return platform::FileExists(BackupName(entry, other)) &&
             SameFileBytes(BackupName(entry, number), BackupName(entry, other));
    });
    if (inOther) return false;
  }
  return true;
}

}  // namespace

Ending ConfirmReplacingOnlyCopy(RunContext& run, const PatchPlan& plan, ResolvedTarget& target,
                                const CheckResult& check, int number) {
  if (!BackupIsOnlyCopy(run.Out, plan, target, check, number)) return {};
  const bool sources = number == kSourceFiles;
  const std::string files =
      sources ? std::string("the source files") : "backup " + std::to_string(number);
  const std::string holdsOnlyCopy = std::string(sources ? " hold" : " holds") +
                                    " the only copy of bytes that the target no longer holds";
  if (run.Batch()) {
    run.Out.Explain("Replacing " + files + ", which" + holdsOnlyCopy + "; the batch run goes on.");
    return {};
  }
  PutWarning(run.Out, files + holdsOnlyCopy + "! Press ENTER to replace " +
                          (number < 0 ? "them" : "it") + ", \"n\" to cancel...");
  run.Out.EndLine();
  const Step<std::string> answer = ReadAnswerLine(run);
  if (answer.Ended()) return answer.End();
  if (IsDecline(*answer)) return Cancelled{};
  return {};
}

namespace {

// Backup N of every source is saved completely before the target is written. The target's bytes
// of a file target must still be those that the check saw.
Ending SaveBackups(RunContext& run, const PatchPlan& plan, ResolvedTarget& target,
                   const CheckResult& check, int number, WriteTransaction& transaction) {
  for (const SourceEntry& entry : plan.Sources) {
    const std::string name = BackupName(entry, number);
    if (const WriteFailure failure = transaction.VerifyWritable(name)) {
      return FailToOpen(run, name, failure.Reason, kBackupRole,
                        {Outcome::kCannotWriteBackup, {name}});
    }
  }
  for (std::size_t index = 0; index < plan.Sources.size(); ++index) {
    const SourceEntry& entry = plan.Sources[index];
    NewContent content =
        FromTarget(BackupName(entry, number), entry.Size, plan.TargetAddress(entry));
    if (target.IsFile()) {
      content.SeenBytes = check.Sources[index].SeenBytes;
      content.SeenDigest = check.Sources[index].SeenDigest;
    }
    if (Ending ending = FailOnWriteFailure(run, transaction.Save(run.Out, target, content),
                                           kBackupRole, Outcome::kPatchingFailed)) {
      return ending;
    }
  }
  if (Ending ending = ConfirmReplacingOnlyCopy(run, plan, target, check, number)) return ending;
  return FailOnWriteFailure(run, transaction.Replace(), kBackupRole, Outcome::kPatchingFailed);
}

// Forced mode saves no backups, so nothing else reads the target between the check and the
// writes: every byte of a file target that will be written is read again first, and a change
// since the check refuses the commit before the first byte moves.
Ending RefuseChangedTarget(RunContext& run, const PatchPlan& plan, ResolvedTarget& target,
                           const CheckResult& check) {
  if (!target.IsFile()) return {};
  for (std::size_t index = 0; index < plan.Sources.size(); ++index) {
    const SourceEntry& entry = plan.Sources[index];
    const SourceCheck& seen = check.Sources[index];
    if (!seen.Write || entry.Size <= 0) continue;
    std::uint64_t digest = 0;
    if (Ending ending = FailOnError({Outcome::kPatchingFailed}, [&] {
          Buffer buffer = AllocateChunkBuffer(entry.Size);
          return ForEachChunk(entry.Size, [&](std::int64_t offset, std::int64_t count) {
            if (!TargetRead(run.Out, target, buffer.get(), plan.TargetAddress(entry) + offset,
                            count)) {
              return false;
            }
            digest = ContinueDigest(digest, buffer.get(), count);
            return true;
          });
        })) {
      return ending;
    }
    if (seen.SeenBytes == entry.Size && digest == seen.SeenDigest) continue;
    WriteFailure changed;
    changed.What = WriteFailure::Kind::kTargetChanged;
    changed.File = target.Name;
    changed.Address = plan.TargetAddress(entry);
    return FailOnWriteFailure(run, changed, kTargetRole, Outcome::kPatchingFailed);
  }
  return {};
}

// The record's name for a commit; forced mode keeps no backups, so it writes no record either.
Step<std::string> CommitRecordName(RunContext& run, const PatchPlan& plan,
                                   const ResolvedTarget& target, int number) {
  if (run.Options.ForcedMode) return plan.InterruptedRecordName(number);
  return RecordNameOrFail(run, plan, number, target);
}

RunEnd Commit(RunContext& run, const PatchPlan& plan, ResolvedTarget& target,
              const InterruptedCommits& interrupted, const CheckResult& check, HeldSources& held,
              int number) {
  if (Ending ending = RefuseUnwritableTarget(run, target)) return ending.End();
  const bool forced = run.Options.ForcedMode;
  if (!forced) {
    if (Ending ending = RefuseBackupCollisions(run, plan, target, number, number,
                                               BackupFiles::WithCommitFiles)) {
      return ending.End();
    }
  }
  Step<std::string> recordName = CommitRecordName(run, plan, target, number);
  if (recordName.Ended()) return recordName.End();
  WriteTransaction transaction(*recordName, MakeRecordFacts("commit", number, plan, target));
  if (!forced) {
    if (Ending ending = RefuseAfterInterruptedCommit(run, plan, interrupted, check, number)) {
      return ending.End();
    }
    if (Ending ending = SaveBackups(run, plan, target, check, number, transaction)) {
      return ending.End();
    }
  } else {
    if (Ending ending = RefuseChangedTarget(run, plan, target, check)) return ending.End();
  }
  if (Ending ending = WriteSources(run, plan, target, check, held, number, transaction))
    return ending.End();
  if (!forced) transaction.Complete();
  return Finished{Outcome::kPatchingDone};
}

Ending Announce(RunContext& run, const CheckResult& check, CarryOutRequest request) {
  const int number = request.SelectedBackup;
  if (number == kRebuild) return AnnounceRebuild(run);
  if (request.RestoreRequested) {
    AnnounceRestore(run.Out, number);
    return {};
  }
  return AnnounceCommit(run, check, number);
}

}  // namespace

RunEnd CarryOutCommand(RunContext& run, const PatchPlan& plan, ResolvedTarget& target,
                       const InterruptedCommits& interrupted, const CheckResult& check,
                       HeldSources held, CarryOutRequest request) {
  const int number = request.SelectedBackup;
  run.Out.EndLine();
  if (Ending ending = Announce(run, check, request)) return ending.End();
  run.Out.EndLine();
  if (number == kRebuild) return Rebuild(run, plan, target, held);
  if (request.RestoreRequested) return Restore(run, plan, target, interrupted, held, number);
  return Commit(run, plan, target, interrupted, check, held, number);
}

}  // namespace patcher
