/*
 * Saves the target's current bytes as backup N in two stages, so that an old backup stays in place
 * until its replacement has been written. OpenPendingBackups creates a pending file per source,
 * SavePendingBackups fills and closes them, and ReplaceBackupsByPending renames them over the
 * backups; RemovePendingBackups discards them instead. Streams and plan.Sources are matched by
 * index alone. A separate record on disk tells the user of a commit that has not completed, and
 * folder flushes help renames, creations and removals to survive a power loss.
 */
#include "patcher/commit_backups.h"

#include <set>
#include <system_error>

#include "patcher/buffer.h"
#include "patcher/exits.h"
#include "patcher/open_files.h"
#include "patcher/steps.h"
#include "patcher/text_utils.h"
#include "platform/file_stream.h"
#include "platform/files.h"
#include "platform/path.h"

namespace patcher {

namespace {

using platform::FileStream;

// Backup N must be open to writing as the commit would once have written it, so that a locked
// or read-only backup (or a folder of that name) refuses the commit before anything is done. A
// backup that this probe creates goes again at once. Empty when it can be had.
std::error_code BackupWritable(const std::string& name) {
  // Asked before the probe, since opening may create the file and the answer would then be yes
  // either way.
  const bool existed = platform::FileExists(name);
  OpenedStream probe = OpenBackupToReplace(name);
  if (!probe) return probe.Error();
  probe->reset();
  if (!existed) platform::RemoveFile(name);
  return {};
}

void SaveOne(Screen& out, const PatchPlan& plan, ResolvedTarget& target, const files& entry,
             FileStream& pending) {
  const std::int64_t address = plan.TargetAddress(entry);
  Buffer buffer = AllocateChunkBuffer(entry.Size);
  ForEachChunk(entry.Size, [&](std::int64_t offset, std::int64_t count) {
    // The read is placed by address plus offset, but the write takes no position, so the chunks
    // have to arrive in ascending order.
    TargetRead(out, target, buffer.get(), address + offset, count);
    Must(pending.WriteExact(buffer.get(), count));
    return true;
  });
  // The data must be on disk before the later rename; otherwise a power loss could leave the new
  // name without its bytes.
  Must(pending.FlushToDisk());
}

}  // namespace

PendingBackups OpenPendingBackups(RunContext& run, const PatchPlan& plan, int number) {
  PendingBackups pending;
  for (const files& entry : plan.Sources) {
    const std::string name = BackupName(entry, number);
    std::unique_ptr<FileStream> stream;
    // Names the file that failed, the backup or its pending file, while the message below speaks
    // of the backup in both cases.
    std::string refused = name;
    std::error_code error = BackupWritable(name);
    if (!error) {
      refused = PendingBackupName(entry, number);
      OpenedStream opened = CreateCommitFile(refused);
      if (opened) stream = std::move(*opened);
      error = opened.Error();
    }
    if (error) {
      // Clears up before the failure is reported, and hands over the streams so that the files
      // opened for earlier sources are closed first.
      RemovePendingBackups(plan, number, std::move(pending));
      FailToOpen(run, refused, error, kBackupRole,
                 "can`t open backup file for writing: " + Quoted(name));
    }
    // Pushed in the order of plan.Sources, on which the lookup by index in SavePendingBackups
    // relies.
    pending.push_back(std::move(stream));
  }
  return pending;
}

bool SavePendingBackups(Screen& out, const PatchPlan& plan, ResolvedTarget& target,
                        PendingBackups& pending) {
  return Succeeds([&] {
    for (std::size_t index = 0; index < plan.Sources.size(); ++index) {
      const files& entry = plan.Sources[index];
      // An entry of size 0 has nothing to copy, but its stream is still closed below.
      if (entry.Size > 0) SaveOne(out, plan, target, entry, *pending[index]);
      pending[index].reset();  // closed before it is renamed
    }
  });
}

void RemovePendingBackups(const PatchPlan& plan, int number, PendingBackups streams) {
  streams.clear();  // an open file could not be removed everywhere
  for (const files& entry : plan.Sources) {
    const std::string pending = PendingBackupName(entry, number);
    if (platform::FileExists(pending)) platform::RemoveFile(pending);
  }
}

bool ReplaceBackupsByPending(const PatchPlan& plan, int number) {
  bool replaced = true;
  std::vector<std::string> names;
  for (const files& entry : plan.Sources) {
    const std::string pending = PendingBackupName(entry, number);
    // A missing pending file is skipped and is no failure, so a repeated call deals with just
    // those left over.
    if (!platform::FileExists(pending)) continue;
    const std::string backup = BackupName(entry, number);
    // RenameOver returns an error, so a true condition means failure. The loop still goes on: if
    // the second of three renames fails, the first and third backups are replaced and the result
    // is false.
    if (platform::RenameOver(pending, backup)) {
      replaced = false;
    } else {
      names.push_back(backup);
    }
  }
  FlushFoldersOf(names);
  return replaced;
}

bool WriteInterruptedRecord(const PatchPlan& plan, const ResolvedTarget& target, int number) {
  const std::string name = plan.InterruptedRecordName(number);
  return Succeeds([&] {
    OpenedStream opened = CreateCommitFile(name);
    // Thrown inside the lambda, so that a failed open also goes through Succeeds, whose outcome is
    // returned.
    if (!opened) throw std::system_error(opened.Error(), name);
    std::unique_ptr<FileStream> record = std::move(*opened);
    const std::string text = "A commit with backup " + std::to_string(number) + " into " +
                             target.Name +
                             " has not completed: the target may be half patched. Restore backup " +
                             std::to_string(number) + " (type \"" + std::to_string(number) +
                             "\" at the prompt) to bring back its bytes from before that commit.\n";
    Must(record->WriteExact(text.data(), static_cast<std::int64_t>(text.size())));
    Must(record->FlushToDisk());
    // The text is flushed and the file closed before the folder is flushed, so the name is made
    // lasting only once its contents are.
    record.reset();
    FlushFoldersOf({name});
  });
}

bool RemoveInterruptedRecord(const PatchPlan& plan, int number) {
  const std::string name = plan.InterruptedRecordName(number);
  // A missing record counts as success, so a repeated call does no harm.
  if (!platform::FileExists(name)) return true;
  if (!platform::RemoveFile(name)) return false;
  FlushFoldersOf({name});
  return true;
}

void FlushFoldersOf(const std::vector<std::string>& names) {
  std::set<std::string> folders;
  for (const std::string& name : names) {
    // The insertion succeeds just for a folder not seen before: three backups in one folder cost
    // one flush.
    if (folders.insert(platform::FolderOf(name)).second) platform::FlushDirectoryOf(name);
  }
}

}  // namespace patcher
