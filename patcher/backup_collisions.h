#pragma once
// A backup is written or deleted by its name, the source's name and ".0" to ".9". That name may
// reach a file the run was given for another purpose: the target ("game.bin.0" beside the source
// "game.bin"), another source ("a.bin.0" beside "a.bin"), or a patch data file ("defs.0" beside
// the source "defs"). Writing or deleting such a "backup" destroys that file, so a command that
// writes or deletes backups first makes sure none of its backup names reaches one of them.

#include <optional>
#include <string>
#include <string_view>

#include "patcher/patch_job.h"
#include "patcher/patch_plan.h"
#include "patcher/run_end.h"
#include "patcher/target.h"
#include "patcher/write_report.h"
#include "platform/files.h"

namespace patcher {

// What tells two names of one file apart from names of two files: the canonical full path (which
// exists also for a name not created yet), and for an existing file its device and index, which
// hard links share.
struct FileIdentity {
  std::string Path;  // "" when not even its directory can be resolved
  std::optional<platform::FileId> Id;
};

FileIdentity IdentityOf(const std::string& name);

// Whether two identities name one file: the same canonical path, or the same device and index.
bool SameFile(const FileIdentity& a, const FileIdentity& b);

// Which names of a backup number a command writes or deletes: the backups themselves, or also
// the files that a commit keeps beside them (the pending ".tmp" backups and the
// interrupted-commit record), which it creates, renames and removes.
enum class BackupFiles { BackupsOnly, WithCommitFiles };

struct BackupCollision {
  std::string Name;       // the backup-side name
  std::string_view Role;  // how the error message names the file it reaches
  int Number = 0;
};

// The first backup-side name of backup `firstNumber` to `lastNumber` that is the file target, a
// source of either patch, or a patch data file of the run; nullopt when there is none.
std::optional<BackupCollision> FindBackupCollision(const RunOptions& options, const PatchPlan& plan,
                                                   const ResolvedTarget& target, int firstNumber,
                                                   int lastNumber, BackupFiles which);

// Ends the run when FindBackupCollision finds one, which the report hears. Nothing has been
// touched when it does.
Ending RefuseBackupCollisions(const PatchJob& job, int firstNumber, int lastNumber,
                              BackupFiles which, WriteReport& report);

}  // namespace patcher
