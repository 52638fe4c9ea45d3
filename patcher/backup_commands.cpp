// The backup commands of the prompt: delete all backups ("--"), test a backup against the target
// ("+X") and copy one backup to another ("+XY", where -1 names the source files).

#include "patcher/backup_commands.h"

#include <algorithm>
#include <array>
#include <cstdint>
#include <cstring>
#include <limits>
#include <memory>
#include <string>
#include <system_error>
#include <vector>

#include "patcher/backup_collisions.h"
#include "patcher/buffer.h"
#include "patcher/commit.h"
#include "patcher/dialogue.h"
#include "patcher/input_files.h"
#include "patcher/open_files.h"
#include "patcher/run_context.h"
#include "patcher/run_locks.h"
#include "patcher/target_access.h"
#include "patcher/write_engine.h"
#include "patcher/write_report.h"
#include "platform/file_stream.h"
#include "platform/files.h"

namespace patcher {

namespace {

using platform::FileStream;

// Whether the first `count` bytes of two streams are the same, compared piece by piece; both
// are read from their start.
platform::Result<bool> SameStart(FileStream& a, FileStream& b, std::int64_t count) {
  platform::Result<std::array<Buffer, 2>> blocks = AllocateChunkBuffers<2>(count);
  if (!blocks) return blocks.Error();
  Buffer& first = (*blocks)[0];
  Buffer& second = (*blocks)[1];
  if (const platform::Result<void> start = a.Seek(0); !start) return start.Error();
  if (const platform::Result<void> start = b.Seek(0); !start) return start.Error();
  return TryEachChunk(count, [&](std::int64_t, std::int64_t piece) -> platform::Result<bool> {
    platform::Result<bool> read = ReadPiece(a, first, piece);
    if (read) read = ReadPiece(b, second, piece);
    if (!read) return read;
    return std::memcmp(first.get(), second.get(), static_cast<std::size_t>(piece)) == 0;
  });
}

// Reads `count` bytes of the backup and of the target at `address`, piece by piece, and
// compares the first `compared` of them.
Answer<bool> BackupMatchesTarget(BackupReport& report, ResolvedTarget& target, FileStream& backup,
                                 std::int64_t address, std::int64_t count, std::int64_t compared) {
  platform::Result<std::array<Buffer, 2>> blocks = AllocateChunkBuffers<2>(count);
  if (!blocks) return blocks.Error();
  Buffer& saved = (*blocks)[0];
  Buffer& present = (*blocks)[1];
  bool equal = true;
  if (const platform::Result<void> start = backup.Seek(0); !start) return start.Error();
  const platform::Result<bool> read =
      TryEachChunk(count, [&](std::int64_t offset, std::int64_t piece) -> platform::Result<bool> {
        platform::Result<bool> more = ReadPiece(backup, saved, piece);
        if (more) more = ReadTargetPiece(report, target, present.get(), address + offset, piece);
        if (!more || !*more) return more;
        const std::int64_t inSource = std::clamp<std::int64_t>(compared - offset, 0, piece);
        equal = equal &&
                std::memcmp(saved.get(), present.get(), static_cast<std::size_t>(inSource)) == 0;
        return true;
      });
  if (!read) return read.Error();
  if (!*read) return Answer<bool>(std::nullopt);
  return std::optional(equal);
}

// Deletes the backups of one source; false when one stays. Only a regular file can be a backup:
// a device or a FIFO under a backup's name is left alone.
bool DeleteBackupsOf(const SourceEntry& entry, BackupReport& report) {
  bool allDeleted = true;
  for (int number = 0; number <= kLastBackup; ++number) {
    const std::string name = BackupName(entry, number);
    if (!platform::FileExists(name)) continue;
    const platform::FileType type = platform::TypeOf(name);
    if (type != platform::FileType::Regular) {
      report.NotABackup(name, type);
      allDeleted = false;
      continue;
    }
    const bool deleted = static_cast<bool>(platform::RemoveFile(name));
    report.Deleted(name, deleted);
    allDeleted = allDeleted && deleted;
  }
  return allDeleted;
}

// Compares the target with backup `number` of one entry.
Answer<BackupVerdict> TestOneSource(const PatchJob& job, const SourceEntry& entry, int number,
                                    BackupReport& report) {
  const std::string backupName = BackupName(entry, number);
  OpenedStream backup = NamedOnFailure(OpenBackupToRead(backupName), backupName);
  if (!backup) return {backup.Error(), backup.Context()};
  const platform::Result<std::int64_t> backupSize = (*backup)->Size();
  if (!backupSize) return backupSize.Error();
  report.Testing(backupName, *backupSize);
  if (*backupSize < 1) return std::optional(BackupVerdict::kSkipped);
  // Only the source's own bytes count. A backup shorter than the source cannot hold them all,
  // so it differs; the comparison never looks past the bytes that were read.
  const Answer<bool> matches = BackupMatchesTarget(
      report, job.Target, **backup, job.Plan.TargetAddress(entry), *backupSize, entry.Size);
  if (!matches) return matches.Error();
  if (!*matches) return Answer<BackupVerdict>(std::nullopt);
  return std::optional(**matches && *backupSize >= entry.Size ? BackupVerdict::kEqual
                                                              : BackupVerdict::kDiffers);
}

// Whether the destination already holds exactly the content: Size bytes, the origin's first.
platform::Result<bool> AlreadyHolds(const NewContent& content) {
  OpenedStream destination = OpenBackupToRead(content.File);
  if (!destination) return false;
  const platform::Result<std::int64_t> size = (*destination)->Size();
  if (!size) return size.Error();
  if (*size != content.Size) return false;
  OpenedStream origin = NamedOnFailure(OpenBackupToRead(content.Origin), content.Origin);
  if (!origin) return {origin.Error(), origin.Context()};
  return SameStart(**destination, **origin, content.Size);
}

NewContent CopyContent(const SourceEntry& entry, int from, int to) {
  return FromFile(BackupName(entry, to), entry.Size, BackupName(entry, from));
}

// Before anything is read or written: no backup-side name of the destination reaches a file of
// the run, and a copy into the sources is confirmed.
Ending AcceptCopy(const PatchJob& job, int to, BackupReport& report) {
  // A copy into the sources writes them; a copy into a backup also its pending files and record.
  if (to == kSourceFiles) return report.ConfirmReplacingSources();
  return RefuseBackupCollisions(job, to, to, BackupFiles::WithCommitFiles, report);
}

// The opening stage, before anything changes: every origin can be read and every destination
// can be had alone for writing (the "failed to handle" message), and every origin holds its
// source's Size bytes.
Ending VerifyCopy(const PatchJob& job, const WriteTransaction& transaction, int from, int to,
                  BackupReport& report) {
  WriteFailure tooShort;
  for (const SourceEntry& entry : job.Plan.Sources) {
    const NewContent content = CopyContent(entry, from, to);
    WriteFailure failure = transaction.VerifyOrigin(content);
    if (failure.What == WriteFailure::Kind::kOriginTooShort) {
      if (!tooShort) tooShort = failure;
      failure = {};
    }
    if (!failure) failure = transaction.VerifyWritable(content.File, to == kSourceFiles);
    if (failure) {
      report.CannotOpen(failure.File, failure.Reason, kBackupRole);
      return Failed{Outcome::kCopyCannotHandle, {content.Origin, std::to_string(to)}};
    }
  }
  return FailOnWriteFailure(report, tooShort, kBackupRole, Outcome::kCopyingFailed);
}

// Everything the copy needs is there and may be replaced; the sources, when they are the
// destination, are released for it.
Ending PrepareCopy(const PatchJob& job, HeldSources& held, const CheckResult& check,
                   WriteTransaction& transaction, int from, int to, BackupReport& report) {
  if (to == kSourceFiles) {
    if (Ending ending = RefuseSourceCompanionsOfRun(job, transaction.RecordName(), report)) {
      return ending;
    }
    held.ReleaseAll();
  }
  if (Ending ending = VerifyCopy(job, transaction, from, to, report)) return ending;
  return ConfirmReplacingOnlyCopy(job, check, to, report);
}

// Saves the content for the copy unless the destination holds it already. An empty source still
// has its backup: a missing one is created empty.
Step<CopyVerdict> SaveOneCopy(WriteTransaction& transaction, const NewContent& content,
                              BackupReport& report) {
  bool needed = true;
  CopyVerdict verdict = CopyVerdict::kCopied;
  if (content.Size < 1) {
    needed = !platform::FileExists(content.File);
    verdict = CopyVerdict::kSkipped;
  } else {
    const platform::Result<bool> holds = AlreadyHolds(content);
    if (!holds) return Failed{Outcome::kCopyingFailed, {}, FailureReason(holds)};
    needed = !*holds;
  }
  if (!needed) return content.Size < 1 ? CopyVerdict::kSkipped : CopyVerdict::kAlreadyThere;
  if (Ending ending = FailOnWriteFailure(report, transaction.SaveCopy(content), kBackupRole,
                                         Outcome::kCopyingFailed)) {
    return ending;
  }
  return verdict;
}

// Saves every source's copy and puts them in place: whether any file changed.
Step<bool> SaveCopies(const PatchJob& job, WriteTransaction& transaction, int from, int to,
                      BackupReport& report) {
  bool copiedAny = false;
  for (const SourceEntry& entry : job.Plan.Sources) {
    const NewContent content = CopyContent(entry, from, to);
    report.Copying(content.Origin, entry.Size);
    const Step<CopyVerdict> verdict = SaveOneCopy(transaction, content, report);
    if (verdict.Ended()) return verdict.End();
    report.Copied(*verdict);
    copiedAny = copiedAny || *verdict == CopyVerdict::kCopied;
  }
  if (Ending ending =
          FailOnWriteFailure(report, transaction.Replace(), kBackupRole, Outcome::kCopyingFailed)) {
    return ending;
  }
  transaction.Complete();
  return copiedAny;
}

}  // namespace

RunEnd DeleteAllBackups(const PatchJob& job, HeldSources& held, BackupReport& report) {
  if (Ending ending =
          RefuseBackupCollisions(job, 0, kLastBackup, BackupFiles::BackupsOnly, report)) {
    return ending.End();
  }
  if (Ending ending = report.ConfirmDeletingAll()) return ending.End();
  bool allDeleted = true;
  for (std::size_t index = 0; index < job.Plan.Sources.size(); ++index) {
    held.Release(index);
    allDeleted = DeleteBackupsOf(job.Plan.Sources[index], report) && allDeleted;
  }
  if (!allDeleted) return Failed{Outcome::kNotAllBackupsDeleted};
  return Finished{Outcome::kBackupsDeleted};
}

Step<Rescan> TestBackup(const PatchJob& job, int number, BackupReport& report) {
  bool allEqual = true;
  for (const SourceEntry& entry : job.Plan.Sources) {
    const Answer<BackupVerdict> verdict = TestOneSource(job, entry, number, report);
    if (!verdict) return Failed{Outcome::kTestingFailed, {}, FailureReason(verdict)};
    if (!*verdict) return Failed{Outcome::kTestingFailed};
    report.Tested(**verdict);
    allEqual = allEqual && **verdict != BackupVerdict::kDiffers;
  }
  report.TestEnds();
  if (job.Run.Batch()) {
    return Finished{allEqual ? Outcome::kTargetEqualToBackup : Outcome::kTargetDifferentToBackup,
                    {std::to_string(number)}};
  }
  report.RescanAfterTest(number, allEqual);
  return Rescan{};
}

Step<Rescan> CopyBackup(const PatchJob& job, HeldSources& held, const CheckResult& check, int from,
                        int to, BackupReport& report) {
  if (Ending ending = AcceptCopy(job, to, report)) return ending;
  report.CopyBegins(from, to);
  Step<std::string> recordName = RecordNameOrFail(job, to, report);
  if (recordName.Ended()) return recordName.End();
  WriteTransaction transaction(*recordName, MakeRecordFacts("copy", to, job.Plan, job.Target));
  if (Ending ending = PrepareCopy(job, held, check, transaction, from, to, report)) return ending;
  const Step<bool> copiedAny = SaveCopies(job, transaction, from, to, report);
  if (copiedAny.Ended()) return copiedAny.End();
  if (to == kSourceFiles) {
    // New files are under the sources' names now: they are locked, and the ones they replaced
    // let go, before anything else is shown.
    if (Ending ending = LockReplacedSources(job.Run, job.Plan)) return ending;
  }
  report.CopyEnds();

  if (job.Run.Batch()) return Finished{*copiedAny ? Outcome::kCopied : Outcome::kNoChangesMade};
  report.RescanAfterCopy(*copiedAny);
  Rescan rescan;
  if (to == kSourceFiles) {
    rescan.SourcesReplaced = true;
  } else {
    rescan.BackupAdded = to;
  }
  return rescan;
}

}  // namespace patcher
