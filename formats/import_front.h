#pragma once
// `--import FILE DIR`: reads a PPF, an IPS or a cheat code list and writes the patch folder DIR,
// whole or not at all. The outcome holds the facts; the program's front words them.

#include <cstddef>
#include <string>
#include <system_error>
#include <vector>

#include "formats/format_error.h"
#include "formats/patch_records.h"

namespace formats {

enum class ImportEnd {
  kImported,
  kUnreadable,      // File cannot be opened or read: Error says why
  kRefused,         // the file's content: Refusal says why
  kFolderNotEmpty,  // File: the folder exists and holds something
  kNoFolder,        // File: something that is no folder has the folder's name
  kCannotWrite,     // File could not be made, written or renamed: Error says why
  kNoMemory,        // the file is too large for this process's memory
};

struct ImportOutcome {
  ImportEnd End = ImportEnd::kImported;
  std::string File;
  std::error_code Error;
  FormatError Refusal;
  // After kImported: what the folder holds.
  PatchKind Kind = PatchKind::kPpf3;
  std::string Description;
  std::size_t Sources = 0;
  bool WithBackups = false;
  bool DroppedBlockCheck = false;
  std::vector<std::string> Written;  // names inside the folder, patch.txt first
};

// Reads `patchFile`, plans the folder and writes it: into a new folder beside `folder`, each file
// flushed, then renamed to `folder` in one step. `folder` may exist only as an empty folder; its
// parent must exist. A refusal or a failure leaves no file behind.
ImportOutcome ImportPatchFolder(const std::string& patchFile, const std::string& folder);

}  // namespace formats
