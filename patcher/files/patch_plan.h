#pragma once
// What the patch asks for: every source, where its bytes go, and the names of its backups.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/files.h"

namespace patcher {

// The backups of a source are numbered 0 to 9.
inline constexpr int kBackupCount = 10;
inline constexpr int kLastBackup = kBackupCount - 1;
// The number that names the source files themselves where a backup number is expected: the
// origin or destination "-" of a copy, the files that a rebuild writes. Its name has no suffix.
inline constexpr int kSourceFiles = -1;

// One source of the patch: a line of the patch data file. The field names are those of the
// patch data file's documented source table.
struct SourceEntry {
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
  // On a disc: the file on it that the line's offset counts from ("DATA/TEXT.BIN:1A0h"), as the
  // line spells it; empty where the offset counts as the offset argument's do.
  std::string DiscFile;
  // On a disc whose offsets name files: where the file that the source lies in is, once the
  // disc is open. The source must lie wholly inside it.
  struct FileOnDisc {
    std::string Path;        // as the disc spells it
    std::int64_t Start = 0;  // the target address of its first byte
    std::int64_t Size = 0;   // its data bytes
  };
  std::optional<FileOnDisc> Within;
};

// The device and index of the file under a name; nullopt when there is none.
std::optional<platform::FileId> FileIdOf(const std::string& name);
// Whether two names reach one file: the same short full path, or the same device and index.
bool SameFileKey(const std::string& shortName, const std::optional<platform::FileId>& id,
                 const std::string& otherShortName, const std::optional<platform::FileId>& otherId);

// Backup N of a source is its Name followed by BackupSuffix(N); kSourceFiles names the source
// itself.
std::string BackupSuffix(int number);
std::string BackupName(const SourceEntry& entry, int number);
// A file that a command keeps beside `file` while it changes it: `file` followed by `suffix`,
// or, where that name would be longer than a folder entry may be, "~", a hash of `file`'s name
// and `suffix` in the same folder. The same file always gets the same name.
std::string CompanionName(const std::string& file, std::string_view suffix);
// The file in which a command gathers the new content of `file` before it replaces it.
std::string PendingName(const std::string& file);
// The same for backup N of a source (kSourceFiles: the source itself).
std::string PendingBackupName(const SourceEntry& entry, int number);
// Where a restore of backup N keeps the target's bytes from before it, until it has completed
// (in the pending file of this name; it is never renamed).
std::string BeforeRestoreName(const SourceEntry& entry, int number);
// The record beside backup N of a source (kSourceFiles: the source itself) of a command that has
// begun to replace files and has not completed.
std::string RecordName(const SourceEntry& entry, int number);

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

struct PatchPlan {
  std::vector<SourceEntry> Sources;  // in the order of the patch data file; never empty once read
  std::int64_t BaseOffset = 0;
  // On a disc: the file on it that the offset argument names (BaseOffset is then its first
  // byte's data offset, once the disc is open); empty where the argument is a number.
  std::string BaseFile;

  // Where an entry's bytes lie in the target. The check pass has made sure the sum fits.
  std::int64_t TargetAddress(const SourceEntry& entry) const { return BaseOffset + entry.Offset; }
  // The record, beside backup N of the first source, that a command has begun to replace
  // files (and a commit with backup N to write the target) and has not completed. A run whose
  // patch lists the sources in another order finds it beside any of them.
  std::string InterruptedRecordName(int number) const {
    return RecordName(Sources.front(), number);
  }
};

// The number syntax of offsets: decimal, or hexadecimal written as "10h", "$10" or "0x10".
// The number; nullopt when the text is not one.
std::optional<std::int64_t> TryParseInteger(std::string_view text);

}  // namespace patcher
