#include "patcher/backup_collisions.h"

#include <string_view>
#include <vector>

namespace patcher {

namespace {

// A file the run was given, which no command may write or delete as a backup.
struct GivenFile {
  std::string_view Role;  // how the error message names it
  FileIdentity Identity;
};

std::vector<GivenFile> GivenFiles(const RunOptions& options, const PatchPlan& plan,
                                  const ResolvedTarget& target) {
  std::vector<GivenFile> given;
  auto add = [&](std::string_view role, const std::string& name) {
    if (!name.empty()) given.push_back({role, IdentityOf(name)});
  };
  if (target.IsFile()) add("the target file", target.Name);
  for (const SourceEntry& entry : plan.Sources) {
    add("a source file", entry.Name);
    add("a source file", entry.Name2);
  }
  add("a patch data file", options.PatchArg);
  add("a patch data file", options.SecondPatchFile);
  return given;
}

}  // namespace

FileIdentity IdentityOf(const std::string& name) {
  // Without a path (its folder cannot be resolved) the file id alone identifies the file.
  const platform::Result<std::string> path = platform::CanonicalPath(name);
  FileIdentity identity{path ? *path : std::string(), std::nullopt};
  if (const platform::Result<platform::FileId> id = platform::IdOf(name)) identity.Id = *id;
  return identity;
}

bool SameFile(const FileIdentity& a, const FileIdentity& b) {
  if (!a.Path.empty() && a.Path == b.Path) return true;
  return a.Id && b.Id && *a.Id == *b.Id;
}

std::optional<BackupCollision> FindBackupCollision(const RunOptions& options, const PatchPlan& plan,
                                                   const ResolvedTarget& target, int firstNumber,
                                                   int lastNumber, BackupFiles which) {
  const std::vector<GivenFile> given = GivenFiles(options, plan, target);
  for (int number = firstNumber; number <= lastNumber; ++number) {
    for (std::size_t index = 0; index < plan.Sources.size(); ++index) {
      const SourceEntry& entry = plan.Sources[index];
      std::vector<std::string> names{BackupName(entry, number)};
      if (which == BackupFiles::WithCommitFiles) {
        names.push_back(PendingBackupName(entry, number));
        if (index == 0) names.push_back(plan.InterruptedRecordName(number));
      }
      for (const std::string& name : names) {
        const FileIdentity identity = IdentityOf(name);
        for (const GivenFile& file : given) {
          if (SameFile(identity, file.Identity)) return BackupCollision{name, file.Role, number};
        }
      }
    }
  }
  return std::nullopt;
}

Ending RefuseBackupCollisions(const PatchJob& job, int firstNumber, int lastNumber,
                              BackupFiles which, WriteReport& report) {
  const std::optional<BackupCollision> collision =
      FindBackupCollision(job.Run.Options, job.Plan, job.Target, firstNumber, lastNumber, which);
  if (!collision) return {};
  report.BackupCollision(*collision);
  return Failed{Outcome::kBackupIsAFileOfTheRun, {std::string(collision->Role), collision->Name}};
}

}  // namespace patcher
