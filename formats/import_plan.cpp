#include "formats/import_plan.h"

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

// The source's name: its offset, then its title. The hexadecimal digits end at the 'h', which
// no digit is, so the name gives back its offset: no two sources share a name, in any letter
// case, and nothing in it is more than letters, digits, '_', '-' and the one dot.
std::string SourceName(const std::string& offsetText, const std::string& title) {
  std::string name;
  name.reserve(offsetText.size() + title.size() + 5);
  name.append(offsetText);
  if (!title.empty()) name.append("_").append(title);
  return name.append(".bin");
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
  std::string lines;
  plan.Files.push_back({std::string(kPatchDataName), {}});
  std::string title;  // the last run's, as a part of a name: neighbours often share it
  std::string_view titleOf;
  for (Run& run : runs) {
    const std::string offset = HexDigits(run.Offset, digits).append("h");
    if (run.Title != titleOf) title = TitleForName(run.Title);
    titleOf = run.Title;
    std::string name = SourceName(offset, title);
    lines.append(offset).append(" ").append(name).append("\n");
    std::string backup = name + ".0";
    plan.Files.push_back({std::move(name), std::move(run.Bytes)});
    if (plan.WithBackups) plan.Files.push_back({std::move(backup), std::move(run.Undo)});
  }
  plan.Files.front().Bytes.assign(lines.begin(), lines.end());
  plan.Sources = runs.size();
  return plan;
}

}  // namespace formats
