#pragma once
// What the patch asks for: every source, where its bytes go, and the names of its backups.

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "platform/files.h"

namespace patcher {

// One source of the patch: a line of the patch data file.
struct files {
  std::int64_t Offset = 0;  // relative to the plan's BaseOffset
  std::int64_t Size = 0;    // measured by the check pass
  std::string Name;         // as written in the (first) patch data file
  std::string Name2;        // the same line of the second patch data file
  std::string ShortName;    // short full path of Name: identifies the file
  std::string ShortName2;
  // The device and index of the file as the patch data file was read: they catch the names that
  // the paths cannot (hard links, bind mounts). nullopt where the system gave none.
  std::optional<platform::FileId> Id;
  std::optional<platform::FileId> Id2;
};

// The device and index of the file under a name; nullopt when there is none.
std::optional<platform::FileId> FileIdOf(const std::string& name);
// Whether two names reach one file: the same short full path, or the same device and index.
bool SameFileKey(const std::string& shortName, const std::optional<platform::FileId>& id,
                 const std::string& otherShortName, const std::optional<platform::FileId>& otherId);

// Backup N of a source is its Name followed by BackupSuffix(N); -1 names the source itself.
std::string BackupSuffix(int number);
std::string BackupName(const files& entry, int number);
// The file in which a commit gathers the new backup N of a source before it replaces backup N.
std::string PendingBackupName(const files& entry, int number);

struct PatchPlan {
  std::vector<files> Sources;  // in the order of the patch data file; never empty once read
  std::int64_t BaseOffset = 0;

  // Where an entry's bytes lie in the target. The check pass has made sure the sum fits.
  std::int64_t TargetAddress(const files& entry) const { return BaseOffset + entry.Offset; }
  // The record, beside backup N of the first source, that a commit with backup N has begun
  // to write the target and has not completed.
  std::string InterruptedRecordName(int number) const {
    return BackupName(Sources.front(), number) + ".interrupted";
  }
};

}  // namespace patcher
