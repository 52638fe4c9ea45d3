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
#include "patcher/dialogue.h"
#include "patcher/exits.h"
#include "patcher/steps.h"
#include "patcher/text_utils.h"
#include "platform/files.h"

namespace patcher {

namespace {

using platform::FileAccess;
using platform::FileDisposition;
using platform::FileShare;
using platform::FileStream;

std::unique_ptr<FileStream> OpenStream(const std::string& name, FileAccess access, FileShare share,
                                       FileDisposition disposition) {
  std::error_code error;
  return FileStream::Open(name, access, share, disposition, error);
}

// A file target keeps its new bytes in the operating system's cache until this pushes them out.
void FlushTargetFile(RunState& state) {
  if (state.TargetPid == 0 && state.TargetStream) state.TargetStream->FlushToDisk();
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

[[noreturn]] void Rebuild(RunState& state) {
  // The check pass's streams deny writing; they go before the sources are opened for writing.
  for (files& entry : state) entry.Stream.reset();
  for (files& entry : state) {
    entry.Stream = OpenStream(entry.Name, FileAccess::ReadWrite, FileShare::DenyNone,
                              FileDisposition::OpenExisting);
    if (!entry.Stream) Fail(state, "can`t open source file for writing: " + Quoted(entry.Name));
  }
  Screen& out = state.Out;
  for (files& entry : state) {
    if (entry.Size > 0) {
      out.Paint(LightCyan, "   Save: ");
      out.Paint(White,
                std::to_string(state.TargetAddress(entry)) + " to \"" + entry.Name + "\" - ");
      out.ResetColor();
      FailOnError(state, "patch rebuilding FAILED!", [&] {
        auto buffer = AllocateBuffer(entry.Size);
        TargetRead(state, buffer.get(), state.TargetAddress(entry), entry.Size);
        entry.Stream->Seek(0);
        entry.Stream->WriteExact(buffer.get(), entry.Size);
      });
      out.Paint(LightGreen, "OK");
      out.EndLine();
    }
    entry.Stream.reset();
  }
  Finish(state, "Patch rebuilding done, press ENTER to exit...", 0, true);
}

// Restore ------------------------------------------------------------------------------------

[[noreturn]] void Restore(RunState& state) {
  const int number = state.SelectedBackup;
  for (files& entry : state) {
    entry.Stream.reset();
    entry.BackupStream = OpenStream(BackupName(entry, number), FileAccess::Read,
                                    FileShare::DenyWrite, FileDisposition::OpenExisting);
    if (!entry.BackupStream) {
      Fail(state, "can`t open backup file for reading: " + Quoted(BackupName(entry, number)));
    }
  }
  Screen& out = state.Out;
  state.NoChanges = true;
  for (files& entry : state) {
    FailOnError(state, "backup restoring FAILED!", [&] {
      FileStream& backup = *entry.BackupStream;
      if (backup.Size() == 0) return;  // an empty backup is passed over
      const std::int64_t address = state.TargetAddress(entry);
      out.Paint(LightCyan, "   Load: ");
      out.Paint(White,
                Quoted(BackupName(entry, number)) + " to " + std::to_string(address) + "  - ");
      out.ResetColor();
      auto present = AllocateBuffer(entry.Size);
      auto saved = AllocateBuffer(entry.Size);
      TargetRead(state, present.get(), address, entry.Size);
      backup.Seek(0);
      backup.ReadExact(saved.get(), entry.Size);
      if (std::memcmp(present.get(), saved.get(), static_cast<std::size_t>(entry.Size)) == 0) {
        out.Paint(Yellow, "equal");
      } else {
        TargetWrite(state, saved.get(), address, entry.Size);
        out.Paint(LightGreen, "OK");
        state.NoChanges = false;
      }
      out.EndLine();
    });
    entry.BackupStream.reset();
  }
  if (state.NoChanges) Finish(state, "Nothing to change, press ENTER to exit...", 0, true);
  FailOnError(state, "backup restoring FAILED!", [&] { FlushTargetFile(state); });
  Finish(state, "Backup restoring done, press ENTER to exit...", 0, true);
}

// Commit -------------------------------------------------------------------------------------

// Opens backup N of every source for the commit. No existing backup is emptied before all of
// them are open, so a refused open leaves every backup as it was.
void OpenCommitBackups(RunState& state) {
  const int number = state.SelectedBackup;
  std::vector<std::string> created;  // by this attempt: removed again when it fails
  for (files& entry : state) {
    const std::string name = BackupName(entry, number);
    const bool existed = platform::FileExists(name);
    entry.BackupStream =
        OpenStream(name, FileAccess::ReadWrite, FileShare::Exclusive, FileDisposition::OpenAlways);
    if (!entry.BackupStream) {
      for (files& opened : state) opened.BackupStream.reset();
      for (const std::string& createdName : created) platform::RemoveFile(createdName);
      Fail(state, "can`t open backup file for writing: " + Quoted(name));
    }
    if (!existed) created.push_back(name);
  }
  // All open: now every backup is emptied, and stays so on disk, before any target byte moves;
  // a restore after an interrupted commit then passes over the sources not yet saved.
  for (files& entry : state) {
    FailOnError(state, "can`t open backup file for writing: " + Quoted(BackupName(entry, number)),
                [&] {
                  entry.BackupStream->Seek(0);
                  entry.BackupStream->Truncate();
                  entry.BackupStream->FlushToDisk();
                });
  }
}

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

// Saves the target's bytes at the entry's place into its backup, then writes the source there.
// Returns whether the target was written.
bool CommitEntry(RunState& state, files& entry) {
  const std::int64_t address = state.TargetAddress(entry);
  auto buffer = AllocateBuffer(entry.Size);
  TargetRead(state, buffer.get(), address, entry.Size);
  if (!state.ForcedMode) {
    entry.BackupStream->WriteExact(buffer.get(), entry.Size);
    entry.BackupStream->FlushToDisk();  // the saved bytes are safe before the target changes
  }
  if (!entry.Stream) return false;
  entry.Stream->Seek(0);
  entry.Stream->ReadExact(buffer.get(), entry.Size);
  TargetWrite(state, buffer.get(), address, entry.Size);
  return true;
}

[[noreturn]] void Commit(RunState& state) {
  if (!state.ForcedMode) {
    RefuseBackupCollisions(state, state.SelectedBackup, state.SelectedBackup);
    OpenCommitBackups(state);
  }
  Screen& out = state.Out;
  bool targetWritten = false;
  for (files& entry : state) {
    if (entry.Size > 0) {
      PrintCommitLine(state, entry);
      FailOnError(state, "patching FAILED!",
                  [&] { targetWritten = CommitEntry(state, entry) || targetWritten; });
      out.Paint(LightGreen, "OK");
      out.EndLine();
    }
    entry.BackupStream.reset();
  }
  if (targetWritten) FailOnError(state, "patching FAILED!", [&] { FlushTargetFile(state); });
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
