// The backup commands of the prompt: delete all backups ("--"), test a backup against the target
// ("+X") and copy one backup to another ("+XY", where -1 names the source files).

#include "patcher/backup_commands.h"

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <limits>
#include <memory>
#include <stdexcept>
#include <string>
#include <system_error>
#include <vector>

#include "patcher/backup_collisions.h"
#include "patcher/buffer.h"
#include "patcher/commit_transcript.h"
#include "patcher/dialogue.h"
#include "patcher/input_files.h"
#include "patcher/open_files.h"
#include "patcher/target_access.h"
#include "patcher/write_engine.h"
#include "patcher/write_transcript.h"
#include "platform/file_stream.h"
#include "platform/files.h"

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

// Reads `count` bytes of the backup and of the target at `address`, piece by piece, and
// compares the first `compared` of them; nullopt when the target refused a read.
std::optional<bool> BackupMatchesTarget(Screen& out, ResolvedTarget& target, FileStream& backup,
                                        std::int64_t address, std::int64_t count,
                                        std::int64_t compared) {
  Buffer saved = AllocateChunkBuffer(count);
  Buffer present = AllocateChunkBuffer(count);
  bool equal = true;
  Must(backup.Seek(0));
  const bool read = ForEachChunk(count, [&](std::int64_t offset, std::int64_t piece) {
    Must(backup.ReadExact(saved.get(), piece));
    if (!TargetRead(out, target, present.get(), address + offset, piece)) return false;
    const std::int64_t inSource = std::clamp<std::int64_t>(compared - offset, 0, piece);
    equal =
        equal && std::memcmp(saved.get(), present.get(), static_cast<std::size_t>(inSource)) == 0;
    return true;
  });
  if (!read) return std::nullopt;
  return equal;
}

// The separator line and the pause before the check pass runs again.
void EndWithRescan(RunContext& run) {
  run.Out.Paint(LightGreen, kSeparator);
  run.Out.EndLine();
  run.Pause(kRescanPauseMs);
}

// Prints one "   Deleting: " line; false when the file stays.
bool DeleteBackupFile(Screen& out, const std::string& name) {
  out.Paint(LightMagenta, "   Deleting: ");
  out.Paint(White, "\"" + name + "\" - ");
  out.ResetColor();
  const bool deleted = static_cast<bool>(platform::RemoveFile(name));
  if (deleted) {
    out.Paint(LightGreen, "OK");
  } else {
    out.Paint(LightRed, "fail");
  }
  out.EndLine();
  return deleted;
}

// Only a regular file can be a backup: a device or a FIFO under a backup's name is left alone.
bool IsBackupFile(RunContext& run, const std::string& name) {
  const platform::FileType type = platform::TypeOf(name);
  if (type == platform::FileType::Regular) return true;
  ExplainWrongType(run, name, type, "a backup", "a regular file");
  run.Out.Explain("It was not deleted.");
  return false;
}

// Compares the target with backup `number` of one entry: whether they are equal, nullopt when
// the target refused a read.
std::optional<bool> TestOneSource(Screen& out, const PatchPlan& plan, ResolvedTarget& target,
                                  const SourceEntry& entry, SourceCheck& check, int number) {
  const std::string backupName = BackupName(entry, number);
  check.Stream.reset();
  auto backup = OpenedOrThrow(OpenBackupToRead(backupName), backupName);
  const std::int64_t backupSize = Must(backup->Size());
  out.Paint(Yellow, "   Test: ");
  out.Paint(White, "\"" + backupName + "\" (size: " + std::to_string(backupSize) + ") - ");
  out.ResetColor();

  bool equal = true;
  if (backupSize < 1) {
    out.Paint(LightRed, "skipped");
  } else {
    // Only the source's own bytes count. A backup shorter than the source cannot hold them all,
    // so it differs; the comparison never looks past the bytes that were read.
    const std::optional<bool> matches = BackupMatchesTarget(
        out, target, *backup, plan.TargetAddress(entry), backupSize, entry.Size);
    if (!matches) return std::nullopt;
    equal = *matches && backupSize >= entry.Size;
    if (equal) {
      out.Paint(Yellow, "equal");
    } else {
      out.Paint(LightGreen, "OK");
    }
  }
  out.EndLine();
  return equal;
}

std::string CopyHeading(int from, int to) {
  if (to == kSourceFiles) return "Copy backup " + std::to_string(from) + " to source files...";
  if (from == kSourceFiles) return "Copy source files to backup " + std::to_string(to) + "...";
  return "Copy backup " + std::to_string(from) + " to " + std::to_string(to) + "...";
}

// Whether the destination already holds exactly the content: Size bytes, the origin's first.
bool AlreadyHolds(const NewContent& content) {
  OpenedStream destination = OpenBackupToRead(content.File);
  if (!destination || Must((*destination)->Size()) != content.Size) return false;
  auto origin = OpenedOrThrow(OpenBackupToRead(content.Origin), content.Origin);
  return SameStart(**destination, *origin, content.Size);
}

// The opening stage, before anything changes: every origin can be read and every destination
// can be had alone for writing (the "failed to handle" message), and every origin holds its
// source's Size bytes.
Ending VerifyCopy(RunContext& run, const PatchPlan& plan, CheckResult& check,
                  const WriteTransaction& transaction, int from, int to) {
  WriteFailure tooShort;
  for (std::size_t index = 0; index < plan.Sources.size(); ++index) {
    const SourceEntry& entry = plan.Sources[index];
    check.Sources[index].Stream.reset();
    const NewContent content = FromFile(BackupName(entry, to), entry.Size, BackupName(entry, from));
    WriteFailure failure = transaction.VerifyOrigin(content);
    if (failure.What == WriteFailure::Kind::kOriginTooShort) {
      if (!tooShort) tooShort = failure;
      failure = {};
    }
    if (!failure) failure = transaction.VerifyWritable(content.File, to == kSourceFiles);
    if (failure) {
      return FailToOpen(run, failure.File, failure.Reason, kBackupRole,
                        {Outcome::kCopyCannotHandle, {content.Origin, std::to_string(to)}});
    }
  }
  return FailOnWriteFailure(run, tooShort, kBackupRole, Outcome::kCopyingFailed);
}

// Saves the content for the copy unless the destination holds it already: whether it saved it.
Step<bool> CopyOneSource(RunContext& run, WriteTransaction& transaction,
                         const NewContent& content) {
  bool equal = false;
  if (Ending ending =
          FailOnError({Outcome::kCopyingFailed}, [&] { equal = AlreadyHolds(content); })) {
    return ending;
  }
  if (equal) return false;
  if (Ending ending = FailOnWriteFailure(run, transaction.SaveCopy(content), kBackupRole,
                                         Outcome::kCopyingFailed)) {
    return ending;
  }
  return true;
}

}  // namespace

RunEnd DeleteAllBackups(RunContext& run, const PatchPlan& plan, const ResolvedTarget& target,
                        CheckResult& check) {
  if (Ending ending = RefuseBackupCollisions(run, plan, target, 0, kLastBackup)) {
    return ending.End();
  }
  Screen& out = run.Out;
  out.EndLine();
  PutWarning(out, kReallyRemoveAllBackups);
  out.EndLine();
  if (Ending ending = ConfirmOrAutoContinue(run, Yellow)) return ending.End();

  bool allDeleted = true;
  for (std::size_t index = 0; index < plan.Sources.size(); ++index) {
    check.Sources[index].Stream.reset();
    for (int number = 0; number <= kLastBackup; ++number) {
      const std::string name = BackupName(plan.Sources[index], number);
      if (!platform::FileExists(name)) continue;
      if (!IsBackupFile(run, name) || !DeleteBackupFile(out, name)) allDeleted = false;
    }
  }
  if (!allDeleted) return Failed{Outcome::kNotAllBackupsDeleted};
  return Finished{Outcome::kBackupsDeleted};
}

Ending TestBackup(RunContext& run, const PatchPlan& plan, ResolvedTarget& target,
                  CheckResult& check, int number) {
  Screen& out = run.Out;
  bool allEqual = true;
  const Ending failed = FailOnError({Outcome::kTestingFailed}, [&] {
    for (std::size_t index = 0; index < plan.Sources.size(); ++index) {
      const std::optional<bool> equal =
          TestOneSource(out, plan, target, plan.Sources[index], check.Sources[index], number);
      if (!equal) return false;
      allEqual = allEqual && *equal;
    }
    return true;
  });
  if (failed) return failed;
  out.EndLine();

  const std::string backup = std::to_string(number);
  if (run.Batch()) {
    return Finished{allEqual ? Outcome::kTargetEqualToBackup : Outcome::kTargetDifferentToBackup,
                    {backup}};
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
  EndWithRescan(run);
  return {};
}

Ending CopyBackup(RunContext& run, const PatchPlan& plan, ResolvedTarget& target,
                  CheckResult& check, int from, int to) {
  // A copy into the sources writes them; a copy into a backup also its pending files and record.
  if (to != kSourceFiles) {
    if (Ending ending =
            RefuseBackupCollisions(run, plan, target, to, to, BackupFiles::WithCommitFiles)) {
      return ending;
    }
  }
  Screen& out = run.Out;
  if (to == kSourceFiles) {
    PutWarning(out, kCopyReplacesSources);
    out.EndLine();
    if (Ending ending = ConfirmOrAutoContinue(run, LightCyan)) return ending;
  }
  out.Paint(LightGreen, CopyHeading(from, to));
  out.NewLines(1);
  out.EndLine();

  Step<std::string> recordName = RecordNameOrFail(run, plan, to, target);
  if (recordName.Ended()) return recordName.End();
  WriteTransaction transaction(*recordName, MakeRecordFacts("copy", to, plan, target));
  if (to == kSourceFiles) {
    if (Ending ending = RefuseSourceCompanionsOfRun(run, plan, target, transaction.RecordName())) {
      return ending;
    }
  }
  if (Ending ending = VerifyCopy(run, plan, check, transaction, from, to)) return ending;
  if (Ending ending = ConfirmReplacingOnlyCopy(run, plan, target, check, to)) return ending;

  bool nothingCopied = true;
  for (const SourceEntry& entry : plan.Sources) {
    const NewContent content = FromFile(BackupName(entry, to), entry.Size, BackupName(entry, from));
    out.Paint(Yellow, "   Copy: ");
    out.Paint(White, "\"" + content.Origin + "\" (size: " + std::to_string(entry.Size) + ") - ");
    out.ResetColor();
    if (entry.Size < 1) {
      // An empty source still has its backup: a missing one is created empty.
      if (!platform::FileExists(content.File)) {
        if (Ending ending = FailOnWriteFailure(run, transaction.SaveCopy(content), kBackupRole,
                                               Outcome::kCopyingFailed)) {
          return ending;
        }
      }
      out.Paint(LightRed, "skipped");
      out.EndLine();
      continue;
    }
    const Step<bool> copied = CopyOneSource(run, transaction, content);
    if (copied.Ended()) return copied.End();
    if (*copied) {
      nothingCopied = false;
      out.Paint(LightGreen, "OK");
    } else {
      out.Paint(Yellow, "equal");
    }
    out.EndLine();
  }
  if (Ending ending =
          FailOnWriteFailure(run, transaction.Replace(), kBackupRole, Outcome::kCopyingFailed)) {
    return ending;
  }
  transaction.Complete();
  out.EndLine();

  if (run.Batch()) {
    return Finished{nothingCopied ? Outcome::kNoChangesMade : Outcome::kCopied};
  }
  if (nothingCopied) {
    out.Paint(Yellow, "No changes made; ");
    out.ResetColor();
  } else {
    out.Paint(LightGreen, kCopiedGoingOn);
    out.EndLine();
  }
  out.Paint(LightCyan, "rescanning files again:");
  out.EndLine();
  EndWithRescan(run);
  return {};
}

}  // namespace patcher
