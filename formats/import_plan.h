#pragma once
// What an import writes into a patch folder, worked out from a patch file's bytes alone: the
// patch data file and one source per contiguous run, and for a PPF 3.0 with undo data each
// source's original bytes as its backup 0. The front writes the files.

#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "formats/format_error.h"
#include "formats/patch_records.h"

namespace formats {

inline constexpr std::string_view kPatchDataName = "patch.txt";

struct PlannedFile {
  std::string Name;  // a bare name inside the folder (IsSafeFileName)
  std::vector<std::uint8_t> Bytes;
};

struct ImportPlan {
  PatchKind Kind = PatchKind::kPpf3;
  std::string Description;         // PPF's description, empty for the other kinds
  std::vector<PlannedFile> Files;  // patch.txt first
  std::size_t Sources = 0;
  bool WithBackups = false;  // each source has its backup 0
  // A PPF 2.0 or 3.0 with a block check compares 1024 bytes of the image before it patches;
  // a patch folder has no such check (the patcher compares the sources instead).
  bool DroppedBlockCheck = false;
};

// PPF by its magic, IPS by its magic, anything else a cheat code list.
PatchKind KindOf(std::span<const std::uint8_t> file);

// The folder's files; refused, with the reason, when the file is damaged, changes nothing or (a
// code list) holds codes that are no constant writes into RAM.
FormatResult<ImportPlan> PlanImport(std::span<const std::uint8_t> file);

}  // namespace formats
