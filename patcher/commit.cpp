// Carrying out the accepted command: commit the patch, restore a backup, or rebuild the sources
// from the target. Every way ends the run.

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
#include "patcher/exits.h"
#include "patcher/open_files.h"
#include "patcher/steps.h"
#include "patcher/text_utils.h"
#include "patcher/write_engine.h"
#include "platform/files.h"

namespace patcher {

namespace {

using platform::FileStream;

// A file target keeps its new bytes in the operating system's cache until this pushes them out.
void FlushTargetFile(ResolvedTarget& target) {
  if (target.Bytes) target.Bytes->Flush();
}

// A commit with backup 0 when no source differs has nothing to do. Forced mode writes equal
// sources again and a two-patch run writes the chosen patch, so neither ever is.
bool NothingToCommit(const RunOptions& options, const CheckResult& check, int backup) {
  return check.NoChanges && !options.ForcedMode && !options.TwoPatches() && backup == 0;
}

// Announcements ------------------------------------------------------------------------------

void AnnounceRebuild(RunContext& run) {
  Screen& out = run.Out;
  out.EndLine();
  PutWarning(out, "this will destroy current patch data files! Press ENTER to procced...");
  out.EndLine();
  if (run.Batch()) out.EndLine();  // an empty line before the automatic answer
  ConfirmOrAutoContinue(run, LightCyan);
}

void AnnounceRestore(Screen& out, int number) {
  out.EndLine();
  out.Paint(LightGreen, "Restoring from backup: " + std::to_string(number));
  out.EndLine();
}

void AnnounceCommit(RunContext& run, const CheckResult& check, int number) {
  if (NothingToCommit(run.Options, check, number)) {
    Finish(run, "[nothing to do, exiting]", 0, false);
  }
  if (run.Options.ForcedMode) return;
  Screen& out = run.Out;
  out.EndLine();
  out.Paint(Yellow, "New backup name: ");
  out.Paint(White, std::to_string(number));
  out.EndLine();
}

// Rebuild ------------------------------------------------------------------------------------

// The sources get the target's bytes through the write engine: every source is whole, old or
// new, whatever stops the rebuild.
[[noreturn]] void Rebuild(RunContext& run, const PatchPlan& plan, ResolvedTarget& target,
                          CheckResult& check) {
  // The check pass's streams deny writing; they go before the sources are replaced.
  for (SourceCheck& source : check.Sources) source.Stream.reset();
  WriteTransaction transaction(RecordNameOrFail(run, plan, -1, target),
                               MakeRecordFacts("rebuild", -1, plan, target));
  RefuseSourceCompanionsOfRun(run, plan, target, transaction.RecordName());
  for (const files& entry : plan.Sources) {
    if (const WriteFailure failure = transaction.VerifyWritable(entry.Name, true)) {
      FailToOpen(run, entry.Name, failure.Reason, kSourceRole,
                 "can`t open source file for writing: " + Quoted(entry.Name));
    }
  }
  Screen& out = run.Out;
  for (const files& entry : plan.Sources) {
    if (entry.Size <= 0) continue;
    out.Paint(LightCyan, "   Save: ");
    out.Paint(White, std::to_string(plan.TargetAddress(entry)) + " to \"" + entry.Name + "\" - ");
    out.ResetColor();
    const NewContent content = FromTarget(entry.Name, entry.Size, plan.TargetAddress(entry));
    FailOnWriteFailure(run, transaction.Save(out, target, content), kSourceRole,
                       "patch rebuilding FAILED!");
    out.Paint(LightGreen, "OK");
    out.EndLine();
  }
  FailOnWriteFailure(run, transaction.Replace(), kSourceRole, "patch rebuilding FAILED!");
  transaction.Complete();
  Finish(run, "Patch rebuilding done, press ENTER to exit...", 0, true);
}

// Restore ------------------------------------------------------------------------------------

// Writes the pieces of the backup that differ from the target; returns whether any did. A
// backup shorter than Size is a failed read. Pieces already equal are not written, so a piece
// that a failed commit never reached needs no write to be put back.
bool LoadBackupPieces(Screen& out, const PatchPlan& plan, ResolvedTarget& target,
                      const files& entry, FileStream& backup) {
  const std::int64_t address = plan.TargetAddress(entry);
  Buffer present = AllocateChunkBuffer(entry.Size);
  Buffer saved = AllocateChunkBuffer(entry.Size);
  bool written = false;
  Must(backup.Seek(0));
  ForEachChunk(entry.Size, [&](std::int64_t offset, std::int64_t count) {
    TargetRead(out, target, present.get(), address + offset, count);
    Must(backup.ReadExact(saved.get(), count));
    if (std::memcmp(present.get(), saved.get(), static_cast<std::size_t>(count)) != 0) {
      TargetWrite(out, target, saved.get(), address + offset, count);
      written = true;
    }
    return true;
  });
  return written;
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
void RefuseShortBackups(RunContext& run, const PatchPlan& plan,
                        const std::vector<std::unique_ptr<FileStream>>& backups, int number) {
  for (std::size_t index = 0; index < plan.Sources.size(); ++index) {
    const files& entry = plan.Sources[index];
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
    FailOnWriteFailure(run, failure, kBackupRole, "backup restoring FAILED!");
  }
}

// The target's present bytes at every place that a restore writes are kept first (never in
// backup N), and a record names them before the first byte moves: a failed write puts them back
// at once, a killed restore is rolled back by the next run (see interrupted_commit.cpp). When the
// restore ends, its record goes first and the kept bytes after it.
void KeepTargetBeforeRestore(RunContext& run, const PatchPlan& plan, ResolvedTarget& target,
                             WriteTransaction& before, int number) {
  for (const files& entry : plan.Sources) {
    if (entry.Size <= 0) continue;
    const NewContent content =
        FromTarget(BeforeRestoreName(entry, number), entry.Size, plan.TargetAddress(entry));
    FailOnWriteFailure(run, before.Save(run.Out, target, content), kBackupRole,
                       "backup restoring FAILED!");
  }
  FailOnWriteFailure(run, before.Replace(), kBackupRole, "backup restoring FAILED!");
}

// The kept bytes share their names among targets: while a restore of backup N into another
// target has not been rolled back, its record and kept bytes stay, and no restore of N begins.
std::string RestoreRecordName(RunContext& run, const PatchPlan& plan, const ResolvedTarget& target,
                              int number) {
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
    Fail(run, "backup restoring FAILED!");
  }
  std::vector<std::string> names{places.front(), PendingName(places.front())};
  for (const files& entry : plan.Sources) {
    names.push_back(BeforeRestoreName(entry, number));
    names.push_back(PendingName(BeforeRestoreName(entry, number)));
  }
  for (const std::string& name : names) {
    if (!IsGivenFile(run.Options, plan, target, name)) continue;
    run.Out.Explain(Quoted(name) +
                    ", a file that a restore writes, is a file of this run; "
                    "nothing was changed.");
    Fail(run, "backup restoring FAILED!");
  }
  return places.front();
}

void RemoveKeptBytes(const PatchPlan& plan, int number) {
  std::vector<std::string> kept;
  for (const files& entry : plan.Sources) {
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
    const files& entry = plan.Sources[index];
    if (entry.Size <= 0) continue;
    const std::string name = BeforeRestoreName(entry, number);
    const RecordPlace place{plan.TargetAddress(entry), entry.Size};
    std::string reason;
    if (!Succeeds([&] { WriteBackDiffering(run.Out, target, name, place); }, &reason)) {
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

[[noreturn]] void Restore(RunContext& run, const PatchPlan& plan, ResolvedTarget& target,
                          const InterruptedCommits& interrupted, CheckResult& check, int number) {
  // A backup name that reaches the target would be read as its own backup.
  RefuseBackupCollisions(run, plan, target, number, number, BackupFiles::WithCommitFiles);
  std::vector<std::unique_ptr<FileStream>> backups;
  for (std::size_t index = 0; index < plan.Sources.size(); ++index) {
    const files& entry = plan.Sources[index];
    check.Sources[index].Stream.reset();
    const std::string name = BackupName(entry, number);
    OpenedStream backup = OpenBackupToRestore(name);
    if (!backup) {
      FailToOpen(run, name, backup.Error(), kBackupRole,
                 "can`t open backup file for reading: " + Quoted(name));
    }
    backups.push_back(std::move(*backup));
  }
  RefuseShortBackups(run, plan, backups, number);
  WriteTransaction before(RestoreRecordName(run, plan, target, number),
                          MakeRecordFacts("restore", number, plan, target));
  KeepTargetBeforeRestore(run, plan, target, before, number);
  Screen& out = run.Out;
  bool changed = false;
  for (std::size_t index = 0; index < plan.Sources.size(); ++index) {
    const files& entry = plan.Sources[index];
    FileStream& backup = *backups[index];
    std::string reason;
    const bool loaded = Succeeds(
        [&] {
          if (Must(backup.Size()) == 0) return;  // an empty backup is passed over
          out.Paint(LightCyan, "   Load: ");
          out.Paint(White, Quoted(BackupName(entry, number)) + " to " +
                               std::to_string(plan.TargetAddress(entry)) + "  - ");
          out.ResetColor();
          if (LoadBackupPieces(out, plan, target, entry, backup)) {
            out.Paint(LightGreen, "OK");
            changed = true;
          } else {
            out.Paint(Yellow, "equal");
          }
          out.EndLine();
        },
        &reason);
    if (!loaded) {
      if (!reason.empty()) run.Out.Explain(reason);
      PutBackBeforeRestore(run, plan, target, before, number, index);
      Fail(run, "backup restoring FAILED!");
    }
    backups[index].reset();
  }
  if (changed && !Succeeds([&] { FlushTargetFile(target); })) {
    PutBackBeforeRestore(run, plan, target, before, number, plan.Sources.size());
    Fail(run, "backup restoring FAILED!");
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
  if (!changed) Finish(run, "Nothing to change, press ENTER to exit...", 0, true);
  Finish(run, "Backup restoring done, press ENTER to exit...", 0, true);
}

// Commit -------------------------------------------------------------------------------------

void PrintCommitLine(Screen& out, const PatchPlan& plan, const files& entry,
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

// Copies `count` bytes from the start of `from` into the target at the entry's place.
void WriteFromStream(Screen& out, const PatchPlan& plan, ResolvedTarget& target, const files& entry,
                     FileStream& from) {
  const std::int64_t address = plan.TargetAddress(entry);
  Buffer buffer = AllocateChunkBuffer(entry.Size);
  Must(from.Seek(0));
  ForEachChunk(entry.Size, [&](std::int64_t offset, std::int64_t count) {
    Must(from.ReadExact(buffer.get(), count));
    TargetWrite(out, target, buffer.get(), address + offset, count);
    return true;
  });
}

// A target that the check found not writable never gets a commit: not a backup is touched.
void RefuseUnwritableTarget(RunContext& run, const ResolvedTarget& target) {
  if (target.Writable) return;
  run.Out.Explain(
      "The target cannot be written (see the warning above): nothing was committed, no backup "
      "was touched.");
  Fail(run, "patching FAILED!");
}

// A target that a commit with backup N may have left half patched must get backup N back
// before backup N is replaced by its present (patched) bytes.
void RefuseAfterInterruptedCommit(RunContext& run, const PatchPlan& plan,
                                  const InterruptedCommits& interrupted, const CheckResult& check,
                                  int number) {
  const std::string& record = interrupted.Records[static_cast<std::size_t>(number)];
  if (record.empty()) return;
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
  Fail(run, "can`t open backup file for writing: " + Quoted(backup));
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
    const files& entry = plan.Sources[index];
    if (!check.Sources[index].Write || entry.Size == 0) continue;
    const std::string name = BackupName(entry, number);
    OpenedStream backup = OpenBackupToRead(name);
    if (!backup) ExplainOpenFailure(run, name, backup.Error(), kBackupRole);
    putBack = backup &&
              Succeeds([&] { LoadBackupPieces(run.Out, plan, target, entry, **backup); }) &&
              putBack;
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
void WriteSources(RunContext& run, const PatchPlan& plan, ResolvedTarget& target,
                  const CheckResult& check, int number, WriteTransaction& transaction) {
  Screen& out = run.Out;
  for (std::size_t index = 0; index < plan.Sources.size(); ++index) {
    const files& entry = plan.Sources[index];
    const SourceCheck& source = check.Sources[index];
    if (entry.Size == 0) continue;
    PrintCommitLine(out, plan, entry, source, number);
    std::string reason;
    if (source.Write &&
        !Succeeds([&] { WriteFromStream(out, plan, target, entry, *source.Stream); }, &reason)) {
      if (!reason.empty()) {
        run.Out.Explain("Writing " + Quoted(entry.Name) + " (" + std::to_string(entry.Size) +
                        " bytes) into " + Quoted(target.Name) + " at " +
                        std::to_string(plan.TargetAddress(entry)) + " failed: " + reason);
      }
      if (!run.Options.ForcedMode) {
        PutBackWrittenSources(run, plan, target, check, number, index, transaction);
      }
      Fail(run, "patching FAILED!");
    }
    out.Paint(LightGreen, "OK");
    out.EndLine();
  }
  FailOnError(run, "patching FAILED!", [&] { FlushTargetFile(target); });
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

// Whether the file holds exactly the target's `size` bytes at `address`.
bool FileHoldsTargetBytes(Screen& out, ResolvedTarget& target, const std::string& name,
                          std::int64_t address, std::int64_t size) {
  auto file = OpenedOrThrow(OpenBackupToRead(name), name);
  if (Must(file->Size()) != size) return false;
  Buffer saved = AllocateChunkBuffer(size);
  Buffer present = AllocateChunkBuffer(size);
  return ForEachChunk(size, [&](std::int64_t offset, std::int64_t count) {
    Must(file->ReadExact(saved.get(), count));
    TargetRead(out, target, present.get(), address + offset, count);
    return std::memcmp(saved.get(), present.get(), static_cast<std::size_t>(count)) == 0;
  });
}

// Whether replacing backup N (-1: the sources) loses bytes: the target does not hold them and no
// other backup does either. A file that cannot be compared counts as holding the only copy.
bool BackupIsOnlyCopy(Screen& out, const PatchPlan& plan, ResolvedTarget& target,
                      const CheckResult& check, int number) {
  if (number >= 0 && !check.BackupPresent[static_cast<std::size_t>(number)]) return false;
  auto everySource = [&](auto holds) {
    bool all = false;
    Succeeds([&] { all = std::all_of(plan.Sources.begin(), plan.Sources.end(), holds); });
    return all;
  };
  const bool inTarget = everySource([&](const files& entry) {
    return FileHoldsTargetBytes(out, target, BackupName(entry, number), plan.TargetAddress(entry),
                                entry.Size);
  });
  if (inTarget) return false;
  for (int other = 0; other <= 9; ++other) {
    if (other == number) continue;
    const bool inOther = everySource([&](const files& entry) {
      return platform::FileExists(BackupName(entry, other)) &&
             SameFileBytes(BackupName(entry, number), BackupName(entry, other));
    });
    if (inOther) return false;
  }
  return true;
}

}  // namespace

void ConfirmReplacingOnlyCopy(RunContext& run, const PatchPlan& plan, ResolvedTarget& target,
                              const CheckResult& check, int number) {
  if (!BackupIsOnlyCopy(run.Out, plan, target, check, number)) return;
  const std::string files =
      number < 0 ? std::string("the source files") : "backup " + std::to_string(number);
  const std::string holdsOnlyCopy = std::string(number < 0 ? " hold" : " holds") +
                                    " the only copy of bytes that the target no longer holds";
  if (run.Batch()) {
    run.Out.Explain("Replacing " + files + ", which" + holdsOnlyCopy + "; the batch run goes on.");
    return;
  }
  PutWarning(run.Out, files + holdsOnlyCopy + "! Press ENTER to replace " +
                          (number < 0 ? "them" : "it") + ", \"n\" to cancel...");
  run.Out.EndLine();
  if (IsDecline(ReadAnswerLine(run))) Cancel(run);
}

namespace {

// Backup N of every source is saved completely before the target is written. The target's bytes
// of a file target must still be those that the check saw.
void SaveBackups(RunContext& run, const PatchPlan& plan, ResolvedTarget& target,
                 const CheckResult& check, int number, WriteTransaction& transaction) {
  for (const files& entry : plan.Sources) {
    const std::string name = BackupName(entry, number);
    if (const WriteFailure failure = transaction.VerifyWritable(name)) {
      FailToOpen(run, name, failure.Reason, kBackupRole,
                 "can`t open backup file for writing: " + Quoted(name));
    }
  }
  for (std::size_t index = 0; index < plan.Sources.size(); ++index) {
    const files& entry = plan.Sources[index];
    NewContent content =
        FromTarget(BackupName(entry, number), entry.Size, plan.TargetAddress(entry));
    if (target.IsFile()) {
      content.SeenBytes = check.Sources[index].SeenBytes;
      content.SeenDigest = check.Sources[index].SeenDigest;
    }
    FailOnWriteFailure(run, transaction.Save(run.Out, target, content), kBackupRole,
                       "patching FAILED!");
  }
  ConfirmReplacingOnlyCopy(run, plan, target, check, number);
  FailOnWriteFailure(run, transaction.Replace(), kBackupRole, "patching FAILED!");
}

// Forced mode saves no backups, so nothing else reads the target between the check and the
// writes: every byte of a file target that will be written is read again first, and a change
// since the check refuses the commit before the first byte moves.
void RefuseChangedTarget(RunContext& run, const PatchPlan& plan, ResolvedTarget& target,
                         const CheckResult& check) {
  if (!target.IsFile()) return;
  for (std::size_t index = 0; index < plan.Sources.size(); ++index) {
    const files& entry = plan.Sources[index];
    const SourceCheck& seen = check.Sources[index];
    if (!seen.Write || entry.Size <= 0) continue;
    std::uint64_t digest = 0;
    FailOnError(run, "patching FAILED!", [&] {
      Buffer buffer = AllocateChunkBuffer(entry.Size);
      ForEachChunk(entry.Size, [&](std::int64_t offset, std::int64_t count) {
        TargetRead(run.Out, target, buffer.get(), plan.TargetAddress(entry) + offset, count);
        digest = ContinueDigest(digest, buffer.get(), count);
        return true;
      });
    });
    if (seen.SeenBytes == entry.Size && digest == seen.SeenDigest) continue;
    WriteFailure changed;
    changed.What = WriteFailure::Kind::kTargetChanged;
    changed.File = target.Name;
    changed.Address = plan.TargetAddress(entry);
    FailOnWriteFailure(run, changed, kTargetRole, "patching FAILED!");
  }
}

[[noreturn]] void Commit(RunContext& run, const PatchPlan& plan, ResolvedTarget& target,
                         const InterruptedCommits& interrupted, const CheckResult& check,
                         int number) {
  RefuseUnwritableTarget(run, target);
  const bool forced = run.Options.ForcedMode;
  if (!forced) {
    RefuseBackupCollisions(run, plan, target, number, number, BackupFiles::WithCommitFiles);
  }
  // Forced mode keeps no backups, so it writes no record either.
  WriteTransaction transaction(
      forced ? plan.InterruptedRecordName(number) : RecordNameOrFail(run, plan, number, target),
      MakeRecordFacts("commit", number, plan, target));
  if (!forced) {
    RefuseAfterInterruptedCommit(run, plan, interrupted, check, number);
    SaveBackups(run, plan, target, check, number, transaction);
  } else {
    RefuseChangedTarget(run, plan, target, check);
  }
  WriteSources(run, plan, target, check, number, transaction);
  if (!forced) transaction.Complete();
  Finish(run, "Patching done, press ENTER to exit...", 1, true);
}

}  // namespace

void CarryOutCommand(RunContext& run, const PatchPlan& plan, ResolvedTarget& target,
                     const InterruptedCommits& interrupted, CheckResult& check,
                     CarryOutRequest request) {
  const int number = request.SelectedBackup;
  Screen& out = run.Out;
  out.EndLine();
  if (number < 0) {
    AnnounceRebuild(run);
  } else if (request.RestoreRequested) {
    AnnounceRestore(out, number);
  } else {
    AnnounceCommit(run, check, number);
  }
  out.EndLine();
  if (number < 0) Rebuild(run, plan, target, check);
  if (request.RestoreRequested) Restore(run, plan, target, interrupted, check, number);
  Commit(run, plan, target, interrupted, check, number);
}

}  // namespace patcher
