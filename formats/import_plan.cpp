#include "formats/import_plan.h"

#include <set>

#include "formats/cheat_codes.h"
#include "formats/file_names.h"
#include "formats/ips.h"
#include "formats/ppf.h"
#include "formats/runs.h"

namespace formats {
namespace {

// RAM offsets fit in 6 hexadecimal digits; file offsets are written with at least 8.
constexpr int kRamDigits = 6;
constexpr int kFileDigits = 8;

std::string Folded(std::string name) {
  for (char& c : name) {
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
  }
  return name;
}

// The source's name: its offset, then its title; unique in the folder in any letter case.
std::string SourceName(const std::string& offsetText, const std::string& title,
                       std::set<std::string>& taken) {
  const std::string titled = title.empty() ? offsetText : offsetText + "_" + title;
  std::string name = titled + ".bin";
  for (int copy = 2; !IsSafeFileName(name) || !taken.insert(Folded(name)).second; ++copy) {
    name = offsetText + "_" + std::to_string(copy) + ".bin";
  }
  return name;
}

FormatResult<PatchFile> ReadPatchFile(std::span<const std::uint8_t> file) {
  return LooksLikePpf(file) ? ReadPpf(file) : ReadIps(file);
}

}  // namespace

PatchKind KindOf(std::span<const std::uint8_t> file) {
  if (LooksLikePpf(file)) {
    return file[3] == '1' ? PatchKind::kPpf1 : file[3] == '2' ? PatchKind::kPpf2 : PatchKind::kPpf3;
  }
  return LooksLikeIps(file) ? PatchKind::kIps : PatchKind::kCheatCodes;
}

FormatResult<ImportPlan> PlanImport(std::span<const std::uint8_t> file) {
  ImportPlan plan;
  plan.Kind = KindOf(file);
  std::vector<Run> runs;
  if (plan.Kind == PatchKind::kCheatCodes) {
    FormatResult<std::vector<Run>> read = ReadCheatCodes(file);
    if (!read) return read.Error();
    runs = std::move(*read);
  } else {
    FormatResult<PatchFile> patch = ReadPatchFile(file);
    if (!patch) return patch.Error();
    FormatResult<std::vector<Run>> joined = JoinRecords(patch->Records, patch->HasUndo);
    if (!joined) return joined.Error();
    runs = std::move(*joined);
    plan.Description = std::move(patch->Description);
    plan.WithBackups = patch->HasUndo;
    plan.DroppedBlockCheck = !patch->BlockCheck.empty();
  }
  if (runs.empty()) return Refusal(FormatFault::kEmptyPatch);

  const int digits = plan.Kind == PatchKind::kCheatCodes ? kRamDigits : kFileDigits;
  std::set<std::string> taken{Folded(std::string(kPatchDataName))};
  std::string lines;
  plan.Files.push_back({std::string(kPatchDataName), {}});
  for (Run& run : runs) {
    const std::string offset = HexDigits(run.Offset, digits) + "h";
    std::string name = SourceName(offset, TitleForName(run.Title), taken);
    lines += offset + " " + name + "\n";
    std::string backup = name + ".0";
    plan.Files.push_back({std::move(name), std::move(run.Bytes)});
    if (plan.WithBackups) plan.Files.push_back({std::move(backup), std::move(run.Undo)});
  }
  plan.Files.front().Bytes.assign(lines.begin(), lines.end());
  plan.Sources = runs.size();
  return plan;
}

}  // namespace formats
