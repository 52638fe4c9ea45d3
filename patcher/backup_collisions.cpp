#include "patcher/backup_collisions.h"

#include <string_view>
#include <vector>

#include "patcher/exits.h"
#include "patcher/text_utils.h"

namespace patcher {

namespace {

// A file the run was given, which no command may write or delete as a backup.
struct GivenFile {
  std::string_view Role;  // how the error message names it
  FileIdentity Identity;
};

std::vector<GivenFile> GivenFiles(const RunState& state) {
  std::vector<GivenFile> given;
  auto add = [&](std::string_view role, const std::string& name) {
    if (!name.empty()) given.push_back({role, IdentityOf(name)});
  };
  if (state.TargetPid == 0) add("the target file", state.TargetArg);
  for (const files& entry : state.Sources) {
    add("a source file", entry.Name);
    add("a source file", entry.Name2);
  }
  add("a patch data file", state.PatchArg);
  add("a patch data file", state.SecondPatchFile);
  return given;
}

}  // namespace

FileIdentity IdentityOf(const std::string& name) {
  return {platform::CanonicalPath(name), platform::IdOf(name)};
}

bool SameFile(const FileIdentity& a, const FileIdentity& b) {
  if (!a.Path.empty() && a.Path == b.Path) return true;
  return a.Id && b.Id && *a.Id == *b.Id;
}

void RefuseBackupCollisions(RunState& state, int firstNumber, int lastNumber) {
  const std::vector<GivenFile> given = GivenFiles(state);
  for (std::size_t index = 0; index < state.SourceCount; ++index) {
    const files& entry = state.Sources[index];
    for (int number = firstNumber; number <= lastNumber; ++number) {
      const std::string backup = BackupName(entry, number);
      const FileIdentity identity = IdentityOf(backup);
      for (const GivenFile& file : given) {
        if (!SameFile(identity, file.Identity)) continue;
        state.Explain("Tavrolinde: backup " + std::to_string(number) + " of \"" + entry.Name +
                      "\" would be " + std::string(file.Role) +
                      " of this run; nothing was changed.");
        Fail(state, "the backup file is also " + std::string(file.Role) + " " + Quoted(backup));
      }
    }
  }
}

}  // namespace patcher
