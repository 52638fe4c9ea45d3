// Carrying out the accepted command: commit the patch, restore a backup, or rebuild the sources
// from the target. Every way ends the run.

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
#include "patcher/commit_backups.h"
#include "patcher/dialogue.h"
#include "patcher/exits.h"
#include "patcher/open_files.h"
#include "patcher/steps.h"
#include "patcher/text_utils.h"
#include "platform/files.h"

namespace patcher {

namespace {

using platform::FileStream;

// A file target keeps its new bytes in the operating system's cache until this pushes them out.
void FlushTargetFile(RunState& state) {
  if (state.OpenTarget) state.OpenTarget->Flush();
}

// Announcements ------------------------------------------------------------------------------

void AnnounceRebuild(RunState& state) {
  Screen& out = state.Out;
  out.EndLine();
  PutWarning(out, "this will destroy current patch data files! Press ENTER to procced...");
  out.EndLine();
  if (state.Batch()) out.EndLine();  // an empty line before the automatic answer
  ConfirmOrAutoContinue(state, LightCyan);
}

void AnnounceRestore(RunState& state) {
  Screen& out = state.Out;
  out.EndLine();
  out.Paint(LightGreen, "Restoring from backup: " + std::to_string(state.SelectedBackup));
  out.EndLine();
}

void AnnounceCommit(RunState& state) {
  if (state.NoChanges && state.SelectedBackup == 0) {
    Finish(state, "[nothing to do, exiting]", 0, false);
  }
  if (state.ForcedMode) return;
  Screen& out = state.Out;
  out.EndLine();
  out.Paint(Yellow, "New backup name: ");
  out.Paint(White, std::to_string(state.SelectedBackup));
  out.EndLine();
}

// Rebuild ------------------------------------------------------------------------------------

// Overwrites the first Size bytes of the source file with the target's bytes, piece by piece.
void SaveTargetInto(RunState& state, files& entry) {
  const std::int64_t address = state.TargetAddress(entry);
  Buffer buffer = AllocateChunkBuffer(entry.Size);
  Must(entry.Stream->Seek(0));
  ForEachChunk(entry.Size, [&](std::int64_t offset, std::int64_t count) {
    TargetRead(state, buffer.get(), address + offset, count);
    Must(entry.Stream->WriteExact(buffer.get(), count));
    return true;
  });
}

[[noreturn]] void Rebuild(RunState& state) {
  // The check pass's streams deny writing; they go before the sources are opened for writing.
  for (files& entry : state) entry.Stream.reset();
  for (files& entry : state) {
    OpenedStream source = OpenSourceToRebuild(entry.Name);
    if (!source) {
      FailToOpen(state, entry.Name, source.Error(), kSourceRole,
                 "can`t open source file for writing: " + Quoted(entry.Name));
    }
    entry.Stream = std::move(*source);
  }
  Screen& out = state.Out;
  for (files& entry : state) {
    if (entry.Size > 0) {
      out.Paint(LightCyan, "   Save: ");
      out.Paint(White,
                std::to_string(state.TargetAddress(entry)) + " to \"" + entry.Name + "\" - ");
      out.ResetColor();
      FailOnError(state, "patch rebuilding FAILED!", [&] { SaveTargetInto(state, entry); });
      out.Paint(LightGreen, "OK");
      out.EndLine();
    }
    entry.Stream.reset();
  }
  Finish(state, "Patch rebuilding done, press ENTER to exit...", 0, true);
}

// Restore ------------------------------------------------------------------------------------

// Writes the pieces of the backup that differ from the target; returns whether any did. A
// backup shorter than Size is a failed read. Pieces already equal are not written, so a piece
// that a failed commit never reached needs no write to be put back.
bool LoadBackupPieces(RunState& state, const files& entry, FileStream& backup) {
  const std::int64_t address = state.TargetAddress(entry);
  Buffer present = AllocateChunkBuffer(entry.Size);
  Buffer saved = AllocateChunkBuffer(entry.Size);
  bool written = false;
  Must(backup.Seek(0));
  ForEachChunk(entry.Size, [&](std::int64_t offset, std::int64_t count) {
    TargetRead(state, present.get(), address + offset, count);
    Must(backup.ReadExact(saved.get(), count));
    if (std::memcmp(present.get(), saved.get(), static_cast<std::size_t>(count)) != 0) {
      TargetWrite(state, saved.get(), address + offset, count);
      written = true;
    }
    return true;
  });
  return written;
}

// After backup N is back in the target, a record of an interrupted commit with N is done with.
void ForgetInterruptedCommit(RunState& state, int number) {
  if (!state.InterruptedCommit[static_cast<std::size_t>(number)]) return;
  if (RemoveInterruptedRecord(state, number)) {
    state.InterruptedCommit[static_cast<std::size_t>(number)] = false;
    state.Out.Explain("Backup " + std::to_string(number) +
                      " is back in the target; the record of the interrupted commit " +
                      Quoted(state.InterruptedRecordName(number)) + " has been removed.");
  }
}

[[noreturn]] void Restore(RunState& state) {
  const int number = state.SelectedBackup;
  for (files& entry : state) {
    entry.Stream.reset();
    const std::string name = BackupName(entry, number);
    OpenedStream backup = OpenBackupToRestore(name);
    if (!backup) {
      FailToOpen(state, name, backup.Error(), kBackupRole,
                 "can`t open backup file for reading: " + Quoted(name));
    }
    entry.BackupStream = std::move(*backup);
  }
  Screen& out = state.Out;
  state.NoChanges = true;
  for (files& entry : state) {
    FailOnError(state, "backup restoring FAILED!", [&] {
      if (Must(entry.BackupStream->Size()) == 0) return;  // an empty backup is passed over
      out.Paint(LightCyan, "   Load: ");
      out.Paint(White, Quoted(BackupName(entry, number)) + " to " +
                           std::to_string(state.TargetAddress(entry)) + "  - ");
      out.ResetColor();
      if (LoadBackupPieces(state, entry, *entry.BackupStream)) {
        out.Paint(LightGreen, "OK");
        state.NoChanges = false;
      } else {
        out.Paint(Yellow, "equal");
      }
      out.EndLine();
    });
    entry.BackupStream.reset();
  }
  if (!state.NoChanges) {
    FailOnError(state, "backup restoring FAILED!", [&] { FlushTargetFile(state); });
  }
  ForgetInterruptedCommit(state, number);
  if (state.NoChanges) Finish(state, "Nothing to change, press ENTER to exit...", 0, true);
  Finish(state, "Backup restoring done, press ENTER to exit...", 0, true);
}

// Commit -------------------------------------------------------------------------------------

void PrintCommitLine(RunState& state, const files& entry) {
  Screen& out = state.Out;
  const std::string address = std::to_string(state.TargetAddress(entry));
  if (entry.Stream) {
    out.Paint(LightCyan, "   Write: ");
    out.Paint(White, Quoted(entry.Name) + " to " + address + "  - ");
  } else {
    out.Paint(LightCyan, "   Backup: ");
    out.Paint(White, Quoted(BackupName(entry, state.SelectedBackup)) + " from " + address + "  - ");
  }
  out.ResetColor();
}

// Copies `count` bytes from the start of `from` into the target at the entry's place.
void WriteFromStream(RunState& state, const files& entry, FileStream& from) {
  const std::int64_t address = state.TargetAddress(entry);
  Buffer buffer = AllocateChunkBuffer(entry.Size);
  Must(from.Seek(0));
  ForEachChunk(entry.Size, [&](std::int64_t offset, std::int64_t count) {
    Must(from.ReadExact(buffer.get(), count));
    TargetWrite(state, buffer.get(), address + offset, count);
    return true;
  });
}

// A target that the check found not writable never gets a commit: not a backup is touched.
void RefuseUnwritableTarget(RunState& state) {
  if (state.TargetWritable) return;
  state.Out.Explain(
      "The target cannot be written (see the warning above): nothing was committed, no backup "
      "was touched.");
  Fail(state, "patching FAILED!");
}

// A target that a commit with backup N may have left half patched must get backup N back
// before backup N is replaced by its present (patched) bytes.
void RefuseAfterInterruptedCommit(RunState& state) {
  const int number = state.SelectedBackup;
  if (!state.InterruptedCommit[static_cast<std::size_t>(number)]) return;
  const std::string backup = BackupName(state.Sources.front(), number);
  state.Out.Explain("A commit with backup " + std::to_string(number) +
                    " did not complete, so backup " + std::to_string(number) +
                    " holds the only copy of the target's bytes from before it. Restore backup " +
                    std::to_string(number) + " first (type \"" + std::to_string(number) +
                    "\"), or remove " + Quoted(state.InterruptedRecordName(number)) +
                    " if the target is known to be whole.");
  Fail(state, "can`t open backup file for writing: " + Quoted(backup));
}

// After a failed write, the sources up to `failed` (written or partly written) get the bytes
// of backup N back. Returns whether all of them did.
bool PutBackWrittenSources(RunState& state, std::size_t failed) {
  const int number = state.SelectedBackup;
  state.Out.Explain(
      "Writing the target failed: putting back the sources already written, from "
      "backup " +
      std::to_string(number) + ".");
  bool putBack = true;
  for (std::size_t index = 0; index <= failed && index < state.SourceCount; ++index) {
    files& entry = state.Sources[index];
    if (!entry.Stream || entry.Size == 0) continue;
    const std::string name = BackupName(entry, number);
    OpenedStream backup = OpenBackupToRead(name);
    if (!backup) ExplainOpenFailure(state, name, backup.Error(), kBackupRole);
    putBack = backup && Succeeds([&] { LoadBackupPieces(state, entry, **backup); }) && putBack;
  }
  if (putBack) putBack = Succeeds([&] { FlushTargetFile(state); });
  if (putBack && RemoveInterruptedRecord(state, number)) {
    state.Out.Explain("The target holds its bytes from before the commit again.");
  } else {
    state.Out.Explain("The target may be half patched: restore backup " + std::to_string(number) +
                      " (type \"" + std::to_string(number) + "\") to bring back its bytes.");
  }
  return putBack;
}

// Writes the sources that differ; the backups are complete before the first byte moves.
void WriteSources(RunState& state) {
  Screen& out = state.Out;
  for (std::size_t index = 0; index < state.SourceCount; ++index) {
    files& entry = state.Sources[index];
    if (entry.Size == 0) continue;
    PrintCommitLine(state, entry);
    if (entry.Stream && !Succeeds([&] { WriteFromStream(state, entry, *entry.Stream); })) {
      if (!state.ForcedMode) PutBackWrittenSources(state, index);
      Fail(state, "patching FAILED!");
    }
    out.Paint(LightGreen, "OK");
    out.EndLine();
  }
  FailOnError(state, "patching FAILED!", [&] { FlushTargetFile(state); });
}

// Backup N of every source is saved completely before the target is written.
void SaveBackups(RunState& state) {
  const int number = state.SelectedBackup;
  OpenPendingBackups(state);
  if (!SavePendingBackups(state) || !WriteInterruptedRecord(state, number)) {
    RemovePendingBackups(state, number);
    state.Out.Explain("Saving the target's bytes failed: every backup " + std::to_string(number) +
                      " and the target are as they were.");
    Fail(state, "patching FAILED!");
  }
  if (!ReplaceBackupsByPending(state, number)) {
    state.Out.Explain("Not every backup " + std::to_string(number) +
                      " could be replaced; the target was not written. The next run finishes "
                      "the replacement.");
    Fail(state, "patching FAILED!");
  }
}

[[noreturn]] void Commit(RunState& state) {
  RefuseUnwritableTarget(state);
  if (!state.ForcedMode) {
    RefuseBackupCollisions(state, state.SelectedBackup, state.SelectedBackup,
                           BackupFiles::WithCommitFiles);
    RefuseAfterInterruptedCommit(state);
    SaveBackups(state);
  }
  WriteSources(state);
  if (!state.ForcedMode) RemoveInterruptedRecord(state, state.SelectedBackup);
  Finish(state, "Patching done, press ENTER to exit...", 1, true);
}

}  // namespace

void CarryOutCommand(RunState& state) {
  Screen& out = state.Out;
  out.EndLine();
  if (state.SelectedBackup < 0) {
    AnnounceRebuild(state);
  } else if (state.RestoreRequested) {
    AnnounceRestore(state);
  } else {
    AnnounceCommit(state);
  }
  out.EndLine();
  if (state.SelectedBackup < 0) Rebuild(state);
  if (state.RestoreRequested) Restore(state);
  Commit(state);
}

}  // namespace patcher
