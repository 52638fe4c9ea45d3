#pragma once
// A backup is written or deleted by its name, the source's name and ".0" to ".9". That name may
// reach a file the run was given for another purpose: the target ("game.bin.0" beside the source
// "game.bin"), another source ("a.bin.0" beside "a.bin"), or a patch data file ("defs.0" beside
// the source "defs"). Writing or deleting such a "backup" destroys that file, so a command that
// writes or deletes backups first makes sure none of its backup names reaches one of them.

#include <optional>
#include <string>

#include "patcher/run_state.h"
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

// Ends the run through Fail when backup `firstNumber` to `lastNumber` of any source is the file
// target, a source of either patch, or a patch data file of the run. Nothing has been touched
// when it fails.
void RefuseBackupCollisions(RunState& state, int firstNumber, int lastNumber);

}  // namespace patcher
