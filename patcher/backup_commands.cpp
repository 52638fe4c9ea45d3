// The backup commands of the prompt: delete all backups ("--"), test a backup against the target
// ("+X") and copy one backup to another ("+XY", where -1 names the source files).

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <limits>
#include <memory>
#include <stdexcept>
#include <string>
#include <system_error>

#include "patcher/backup_collisions.h"
#include "patcher/buffer.h"
#include "patcher/dialogue.h"
#include "patcher/exits.h"
#include "patcher/open_files.h"
#include "patcher/steps.h"
#include "platform/file_stream.h"
#include "platform/files.h"
#include "platform/system.h"

namespace patcher {

namespace {

using platform::FileStream;

constexpr int kRescanPauseMs = 1500;
constexpr std::string_view kSeparator = "____________________________________________________";

// Whether the first `count` bytes of two streams are the same, compared piece by piece; both
// are read from their start.
bool SameStart(FileStream& a, FileStream& b, std::int64_t count) {
  Buffer first = AllocateChunkBuffer(count);
  Buffer second = AllocateChunkBuffer(count);
  Must(a.Seek(0));
  Must(b.Seek(0));
  return ForEachChunk(count, [&](std::int64_t, std::int64_t piece) {
    Must(a.ReadExact(first.get(), piece));
    Must(b.ReadExact(second.get(), piece));
    return std::memcmp(first.get(), second.get(), static_cast<std::size_t>(piece)) == 0;
  });
}

// Copies the first `count` bytes of `from` over the start of `to`.
void CopyStart(FileStream& from, FileStream& to, std::int64_t count) {
  Buffer buffer = AllocateChunkBuffer(count);
  Must(from.Seek(0));
  Must(to.Seek(0));
  ForEachChunk(count, [&](std::int64_t, std::int64_t piece) {
    Must(from.ReadExact(buffer.get(), piece));
    Must(to.WriteExact(buffer.get(), piece));
    return true;
  });
}

// Reads `count` bytes of the backup and of the target at `address`, piece by piece, and
// compares the first `compared` of them.
bool BackupMatchesTarget(RunState& state, FileStream& backup, std::int64_t address,
                         std::int64_t count, std::int64_t compared) {
  Buffer saved = AllocateChunkBuffer(count);
  Buffer present = AllocateChunkBuffer(count);
  bool equal = true;
  Must(backup.Seek(0));
  ForEachChunk(count, [&](std::int64_t offset, std::int64_t piece) {
    Must(backup.ReadExact(saved.get(), piece));
    TargetRead(state, present.get(), address + offset, piece);
    const std::int64_t inSource = std::clamp<std::int64_t>(compared - offset, 0, piece);
    equal =
        equal && std::memcmp(saved.get(), present.get(), static_cast<std::size_t>(inSource)) == 0;
    return true;
  });
  return equal;
}

// The separator line and the pause before the check pass runs again.
void EndWithRescan(RunState& state) {
  state.Out.Paint(LightGreen, kSeparator);
  state.Out.EndLine();
  platform::PauseMilliseconds(kRescanPauseMs);
}

// Prints one "   Deleting: " line; false when the file stays.
bool DeleteBackupFile(RunState& state, const std::string& name) {
  Screen& out = state.Out;
  out.Paint(LightMagenta, "   Deleting: ");
  out.Paint(White, "\"" + name + "\" - ");
  out.ResetColor();
  const bool deleted = platform::RemoveFile(name);
  if (deleted) {
    out.Paint(LightGreen, "OK");
  } else {
    out.Paint(LightRed, "fail");
  }
  out.EndLine();
  return deleted;
}

// Compares the target with backup `number` of one entry; false when they differ.
bool TestOneSource(RunState& state, files& entry, int number) {
  Screen& out = state.Out;
  const std::string backupName = BackupName(entry, number);
  entry.Stream.reset();
  entry.Stream = OpenedOrThrow(OpenBackupToRead(backupName), backupName);
  const std::int64_t backupSize = Must(entry.Stream->Size());
  out.Paint(Yellow, "   Test: ");
  out.Paint(White, "\"" + backupName + "\" (size: " + std::to_string(backupSize) + ") - ");
  out.ResetColor();

  bool equal = true;
  if (backupSize < 1) {
    out.Paint(LightRed, "skipped");
  } else {
    // Only the source's own bytes count. A backup shorter than the source cannot hold them all,
    // so it differs; the comparison never looks past the bytes that were read.
    equal = BackupMatchesTarget(state, *entry.Stream, state.TargetAddress(entry), backupSize,
                                entry.Size) &&
            backupSize >= entry.Size;
    if (equal) {
      out.Paint(Yellow, "equal");
    } else {
      out.Paint(LightGreen, "OK");
    }
  }
  out.EndLine();
  entry.Stream.reset();
  return equal;
}

std::string CopyHeading(int from, int to) {
  if (to < 0) return "Copy backup " + std::to_string(from) + " to source files...";
  if (from < 0) return "Copy source files to backup " + std::to_string(to) + "...";
  return "Copy backup " + std::to_string(from) + " to " + std::to_string(to) + "...";
}

// Opens the origin into BackupStream and makes sure the destination can be had exclusively. A
// missing destination is created empty; an existing one keeps its bytes until it is written.
void PrepareCopy(RunState& state, files& entry, int from, int to) {
  const std::string origin = BackupName(entry, from);
  FailOnError(state, "failed to handle \"" + origin + "\"(/." + std::to_string(to) + ")", [&] {
    entry.Stream.reset();
    entry.BackupStream = OpenedOrThrow(OpenBackupToRead(origin), origin);
    const std::string destination = BackupName(entry, to);
    OpenedOrThrow(OpenBackupToReplace(destination), destination);
  });
}

// Copies the first Size bytes of the origin over the destination; false when they were equal.
// An origin shorter than Size fails before the destination is touched.
bool CopyOneSource(files& entry, int to) {
  FileStream& origin = *entry.BackupStream;
  if (Must(origin.Size()) < entry.Size) {
    throw std::system_error(std::make_error_code(std::errc::io_error), "origin too short");
  }
  const std::string destinationName = BackupName(entry, to);
  entry.Stream = OpenedOrThrow(OpenCopyDestination(destinationName), destinationName);
  FileStream& destination = *entry.Stream;
  bool changed = true;
  if (Must(destination.Size()) == entry.Size) {
    changed = !SameStart(destination, origin, entry.Size);
    if (changed) CopyStart(origin, destination, entry.Size);
  } else {
    // Of another size: the destination becomes exactly the origin's first Size bytes.
    CopyStart(origin, destination, entry.Size);
    Must(destination.Truncate());
  }
  entry.Stream.reset();
  return changed;
}

}  // namespace

void DeleteAllBackups(RunState& state) {
  RefuseBackupCollisions(state, 0, 9);
  Screen& out = state.Out;
  out.EndLine();
  PutWarning(out, "really remove all backup files? Press ENTER to procced...");
  out.EndLine();
  ConfirmOrAutoContinue(state, Yellow);

  bool allDeleted = true;
  for (files& entry : state) {
    entry.Stream.reset();
    for (int number = 0; number <= 9; ++number) {
      const std::string name = BackupName(entry, number);
      if (platform::FileExists(name) && !DeleteBackupFile(state, name)) allDeleted = false;
    }
  }
  if (!allDeleted) Fail(state, "not all backup files were deleted!");
  Finish(state, "[backup files deleted, exiting]", 0, false);
}

void TestBackup(RunState& state, int number) {
  Screen& out = state.Out;
  bool allEqual = true;
  FailOnError(state, "testing FAILED!", [&] {
    for (files& entry : state) {
      if (!TestOneSource(state, entry, number)) allEqual = false;
    }
  });
  out.EndLine();

  const std::string backup = std::to_string(number);
  if (state.Batch()) {
    Finish(state,
           allEqual ? "Target is equal to backup " + backup + ", exiting."
                    : "Target is different than backup " + backup + ", exiting.",
           0, false);
  }
  out.Paint(White, "Target ");
  if (allEqual) {
    out.Paint(LightGreen, "is equal");
    out.Paint(White, " to backup " + backup + "; ");
  } else {
    out.Paint(LightRed, "is different");
    out.Paint(White, " than backup " + backup + "; ");
  }
  out.Paint(LightCyan, "rescanning files again:");
  out.EndLine();
  EndWithRescan(state);
}

void CopyBackup(RunState& state, int from, int to) {
  if (to >= 0) RefuseBackupCollisions(state, to, to);  // a copy into the sources writes them
  Screen& out = state.Out;
  if (to < 0) {
    PutWarning(out, "this will replace current patch data files! Press ENTER to procced...");
    out.EndLine();
    ConfirmOrAutoContinue(state, LightCyan);
  }
  out.Paint(LightGreen, CopyHeading(from, to));
  out.NewLines(1);
  out.EndLine();

  for (files& entry : state) PrepareCopy(state, entry, from, to);

  bool nothingCopied = true;
  FailOnError(state, "copying FAILED!", [&] {
    for (files& entry : state) {
      const std::string origin = BackupName(entry, from);
      out.Paint(Yellow, "   Copy: ");
      out.Paint(White, "\"" + origin + "\" (size: " + std::to_string(entry.Size) + ") - ");
      out.ResetColor();
      if (entry.Size < 1) {
        out.Paint(LightRed, "skipped");
      } else if (CopyOneSource(entry, to)) {
        nothingCopied = false;
        out.Paint(LightGreen, "OK");
      } else {
        out.Paint(Yellow, "equal");
      }
      out.EndLine();
      entry.BackupStream.reset();
    }
  });
  out.EndLine();

  if (state.Batch()) {
    Finish(state, nothingCopied ? "No changes made, exiting:" : "Succefully copied, exiting.", 0,
           false);
  }
  if (nothingCopied) {
    out.Paint(Yellow, "No changes made; ");
    out.ResetColor();
  } else {
    out.Paint(LightGreen, "Succefully copied; ");
    out.EndLine();
  }
  out.Paint(LightCyan, "rescanning files again:");
  out.EndLine();
  EndWithRescan(state);
}

}  // namespace patcher
