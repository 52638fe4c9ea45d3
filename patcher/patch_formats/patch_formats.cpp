// --export FILE and --import FILE DIR: the decisions, the export's writing and the words of both.
#include "patcher/patch_formats/patch_formats.h"

#include <algorithm>
#include <functional>
#include <memory>
#include <new>
#include <string_view>
#include <utility>

#include "disc/disc_image.h"
#include "disc/image_file.h"
#include "formats/changes.h"
#include "formats/file_names.h"
#include "formats/ips.h"
#include "formats/ppf.h"
#include "patcher/files/open.h"
#include "platform/ascii.h"
#include "platform/files.h"

namespace patcher {

namespace {

std::string Quoted(std::string_view text) {
  return std::string(1, '"').append(text).append(1, '"');
}

}  // namespace

std::optional<ExportFormat> ExportFormatOf(const std::string& file) {
  const std::size_t dot = file.rfind('.');
  if (dot == std::string::npos) return std::nullopt;
  const std::string extension = ascii::FoldCase(std::string_view(file).substr(dot));
  if (extension == ".ppf") return ExportFormat::kPpf3;
  if (extension == ".ips") return ExportFormat::kIps;
  return std::nullopt;
}

std::optional<int> BackupNumberOf(const std::string& text) {
  if (text.size() != 1 || text[0] < '0' || text[0] > '9') return std::nullopt;
  return text[0] - '0';
}

PlaceState StateOfPlace(std::span<const std::uint8_t> target, std::span<const std::uint8_t> source,
                        std::span<const std::uint8_t> backup) {
  if (std::ranges::equal(target, source)) return PlaceState::kAsSource;
  if (std::ranges::equal(target, backup)) return PlaceState::kAsBackup;
  return PlaceState::kNeither;
}

std::optional<ExportEvent> RefuseExportRequest(const ExportRequest& request) {
  if (!ExportFormatOf(request.File)) return exporting::UnknownFormat{request.File};
  if (!BackupNumberOf(request.From)) return exporting::WrongBackupNumber{request.From};
  if (request.TwoPatches) return exporting::TwoPatches{};
  if (!request.Answer.empty()) return exporting::AnswerGiven{request.Answer};
  if (!request.FileTarget) return exporting::ProcessTarget{};
  return std::nullopt;
}

namespace {

// One source's place: backup N's bytes and the target's.
struct Place {
  std::int64_t Address = 0;
  std::vector<std::uint8_t> Old;
  std::vector<std::uint8_t> New;
};

platform::Result<std::vector<std::uint8_t>> ReadWhole(OpenedStream opened) {
  if (!opened) return opened.Error();
  platform::FileStream& stream = **opened;
  const platform::Result<std::int64_t> size = stream.Size();
  if (!size) return size.Error();
  std::vector<std::uint8_t> bytes(static_cast<std::size_t>(*size));
  if (!bytes.empty()) {
    if (auto read = stream.ReadExact(bytes.data(), *size); !read) return read.Error();
  }
  return bytes;
}

// The export file, or its pending file, where it would replace a file that the run reads.
std::optional<ExportEvent> ReplacesFileOfTheRun(const PatchPlan& plan, const ResolvedTarget& target,
                                                const ExportRequest& request) {
  std::vector<std::string> runFiles = request.RunFiles;
  runFiles.push_back(target.Name);
  if (target.IsDisc()) runFiles.push_back(target.ImageFile);
  for (const SourceEntry& entry : plan.Sources) {
    runFiles.push_back(entry.Name);
    for (int number = 0; number < kBackupCount; ++number) {
      runFiles.push_back(BackupName(entry, number));
    }
  }
  for (const std::string& written : {request.File, PendingName(request.File)}) {
    const FileIdentity identity = IdentityOf(written);
    for (const std::string& runFile : runFiles) {
      if (SameFile(identity, IdentityOf(runFile))) {
        return exporting::FileOfTheRun{written, runFile};
      }
    }
  }
  return std::nullopt;
}

// Backup N's bytes and the target's at one source's place, or why the export stops there.
std::variant<Place, ExportEvent> ReadPlace(const PatchPlan& plan, ResolvedTarget& target,
                                           const SourceEntry& entry, int from) {
  const std::string backupName = BackupName(entry, from);
  if (!platform::FileExists(backupName)) return exporting::MissingBackup{backupName, from};
  platform::Result<std::vector<std::uint8_t>> source = ReadWhole(OpenSourceToCompare(entry.Name));
  if (!source) return exporting::Unreadable{entry.Name, source.Error()};
  platform::Result<std::vector<std::uint8_t>> backup = ReadWhole(OpenBackupToRead(backupName));
  if (!backup) return exporting::Unreadable{backupName, backup.Error()};
  const auto size = static_cast<std::int64_t>(source->size());
  if (backup->size() != source->size()) {
    return exporting::SizesDiffer{backupName, static_cast<std::int64_t>(backup->size()), size};
  }
  Place place{plan.TargetAddress(entry), std::move(*backup),
              std::vector<std::uint8_t>(source->size())};
  if (size > 0) {
    const TargetTransfer read = ReadFromTarget(target, place.New.data(), place.Address, size);
    if (!read) return exporting::Unreadable{target.Name, read.Error()};
    if (Refused(*read)) return exporting::BeyondTarget{entry.Name, place.Address};
  }
  if (StateOfPlace(place.New, *source, place.Old) == PlaceState::kNeither) {
    return exporting::PlaceDiffers{entry.Name, place.Address, from};
  }
  return place;
}

// One byte of the file that the release is made for, where the changes do not hold it.
using ByteOfFile = std::function<bool(std::uint64_t offset, std::uint8_t& byte)>;

// A record of an IPS cannot begin at 454F46h: the writer then needs the byte before it, which
// the file holds unchanged.
formats::FormatResult<std::vector<std::uint8_t>> WriteIpsOf(std::vector<formats::Change> changes,
                                                            const ByteOfFile& byteOf,
                                                            std::uint8_t& byteBefore) {
  formats::FormatResult<std::vector<std::uint8_t>> written = formats::WriteIps(changes);
  if (written || written.Error().Fault != formats::FormatFault::kNeedsByteBeforeEndMark) {
    return written;
  }
  if (!byteOf(written.Error().Offset, byteBefore)) return written;
  changes.push_back({written.Error().Offset, {&byteBefore, 1}, {&byteBefore, 1}});
  return formats::WriteIps(changes);
}

// A disc's release is made for its raw image: every sector that a source touches, whole, as
// backup N holds it (the data put back and the codes computed afresh, which gives the sector
// as it was, since a commit writes only sectors whose codes match) and as it is now. The image
// stays open for the bytes that the release needs besides.
struct DiscRelease {
  std::unique_ptr<disc::ByteFile> File;
  std::vector<Place> Sectors;                 // Address: the sector's place in the image file
  std::vector<std::uint8_t> BlockCheck = {};  // the original image's, where the image has it
};

// The 1024 bytes that PPF 3.0's block check compares, as they were before the release.
std::variant<std::vector<std::uint8_t>, ExportEvent> OriginalBlock(const DiscRelease& release,
                                                                   const std::string& name) {
  const std::uint64_t at = formats::BlockCheckOffset(formats::ImageType::kBin);
  if (release.File->Size() < at + formats::kBlockCheckSize) return std::vector<std::uint8_t>{};
  std::vector<std::uint8_t> block(formats::kBlockCheckSize);
  if (auto read = release.File->ReadAt(at, block.data(), block.size()); !read) {
    return exporting::Unreadable{name, read.Error()};
  }
  for (const Place& sector : release.Sectors) {
    const auto first = static_cast<std::uint64_t>(sector.Address);
    for (std::uint64_t byte = std::max(first, at);
         byte < std::min(first + sector.Old.size(), at + block.size()); ++byte) {
      block[static_cast<std::size_t>(byte - at)] =
          sector.Old[static_cast<std::size_t>(byte - first)];
    }
  }
  return block;
}

std::variant<DiscRelease, ExportEvent> ReleaseOfDisc(const ResolvedTarget& target,
                                                     const std::vector<Place>& places) {
  disc::Result<disc::OpenedImage> opened = disc::OpenImage(target.Name);
  if (!opened) return exporting::DiscRefused{disc::Describe(opened.Why())};
  const disc::Result<disc::DiscImage> image =
      disc::DiscImage::Open(*opened->File, opened->DataStart);
  if (!image) return exporting::DiscRefused{disc::Describe(image.Why())};
  std::vector<disc::DataPiece> pieces;
  for (const Place& place : places) {
    pieces.push_back({static_cast<std::uint64_t>(place.Address), place.Old});
  }
  disc::Result<disc::WritePlan> before = image->PlanWrite(pieces);
  if (!before) return exporting::DiscRefused{disc::Describe(before.Why())};
  DiscRelease release{std::move(opened->File), {}};
  for (disc::PlannedSector& sector : before->Sectors) {
    disc::Result<std::vector<unsigned char>> now = image->ReadRaw(sector.Lba);
    if (!now) return exporting::DiscRefused{disc::Describe(now.Why())};
    release.Sectors.push_back(
        {static_cast<std::int64_t>(sector.RawOffset), std::move(sector.Bytes), std::move(*now)});
  }
  std::variant<std::vector<std::uint8_t>, ExportEvent> block =
      OriginalBlock(release, target.ImageFile);
  if (auto* stop = std::get_if<ExportEvent>(&block)) return std::move(*stop);
  release.BlockCheck = std::move(std::get<std::vector<std::uint8_t>>(block));
  return release;
}

// Writes the file beside its final name, flushes it and renames it over that name: a failure or
// a crash leaves the old file or none, never half of the new one.
std::optional<exporting::Unwritable> WriteWhole(const std::string& file,
                                                const std::vector<std::uint8_t>& bytes) {
  const std::string pending = PendingName(file);
  platform::Result<void> done;
  {
    OpenedStream opened = CreateCommitFile(pending);
    if (!opened) return exporting::Unwritable{pending, opened.Error()};
    if (!bytes.empty()) {
      done = (*opened)->WriteExact(bytes.data(), static_cast<std::int64_t>(bytes.size()));
    }
    if (done) done = (*opened)->FlushToDisk();
  }
  if (done) done = platform::RenameOver(pending, file);
  if (!done) {
    (void)platform::RemoveFile(pending);
    return exporting::Unwritable{pending, done.Error()};
  }
  (void)platform::FlushDirectoryOf(file);
  return std::nullopt;
}

ExportEvent Export(const PatchPlan& plan, ResolvedTarget& target, const ExportRequest& request) {
  if (auto refused = RefuseExportRequest(request)) return *refused;
  const int from = *BackupNumberOf(request.From);
  const ExportFormat format = *ExportFormatOf(request.File);
  if (!target.IsFile()) return exporting::ProcessTarget{};
  if (auto refused = ReplacesFileOfTheRun(plan, target, request)) return *refused;
  std::vector<Place> places;
  for (const SourceEntry& entry : plan.Sources) {
    std::variant<Place, ExportEvent> place = ReadPlace(plan, target, entry, from);
    if (auto* stop = std::get_if<ExportEvent>(&place)) return std::move(*stop);
    places.push_back(std::move(std::get<Place>(place)));
  }
  std::optional<DiscRelease> disc;
  if (target.IsDisc()) {
    std::variant<DiscRelease, ExportEvent> release = ReleaseOfDisc(target, places);
    if (auto* stop = std::get_if<ExportEvent>(&release)) return std::move(*stop);
    disc.emplace(std::move(std::get<DiscRelease>(release)));
  }
  std::vector<formats::Change> changes;
  for (const Place& place : disc ? disc->Sectors : places) {
    changes.push_back({static_cast<std::uint64_t>(place.Address), place.Old, place.New});
  }
  formats::FormatResult<std::vector<formats::Change>> sorted = formats::SortedChanges(changes);
  if (!sorted) return exporting::WriterRefused{sorted.Error()};
  const std::vector<formats::Change> differing = formats::DifferingRuns(*sorted);
  if (differing.empty()) return exporting::NothingChanged{from};
  std::uint64_t bytes = 0;
  for (const formats::Change& run : differing) bytes += run.New.size();

  const ByteOfFile byteOf = [&](std::uint64_t offset, std::uint8_t& byte) {
    if (disc) return static_cast<bool>(disc->File->ReadAt(offset, &byte, 1));
    const TargetTransfer read = ReadFromTarget(target, &byte, static_cast<std::int64_t>(offset), 1);
    return read && !Refused(*read);
  };
  std::uint8_t byteBefore = 0;
  formats::Ppf3Options options;
  options.Description = request.Description;
  if (disc) options.BlockCheck = disc->BlockCheck;
  const formats::FormatResult<std::vector<std::uint8_t>> written =
      format == ExportFormat::kIps ? WriteIpsOf(changes, byteOf, byteBefore)
                                   : formats::WritePpf3(changes, options);
  if (!written) return exporting::WriterRefused{written.Error()};
  if (std::optional<exporting::Unwritable> failed = WriteWhole(request.File, *written)) {
    return *failed;
  }
  const bool blockCheck = format == ExportFormat::kPpf3 && !options.BlockCheck.empty();
  return exporting::Written{request.File, format,           from,      differing.size(),
                            bytes,        disc.has_value(), blockCheck};
}

std::string Hex(std::int64_t address) {
  return formats::HexDigits(static_cast<std::uint64_t>(address), 1) + "h";
}

std::string FormatName(const exporting::Written& written) {
  std::string name = written.Format == ExportFormat::kIps ? "IPS" : "PPF 3.0 with undo data";
  if (written.Disc) name += " for the raw image";
  if (written.BlockCheck) name += ", with its block check";
  return name;
}

}  // namespace

ExportEvent ExportPatch(const PatchPlan& plan, ResolvedTarget& target,
                        const ExportRequest& request) {
  try {
    return Export(plan, target, request);
  } catch (const std::bad_alloc&) {
    return exporting::Unreadable{target.Name, std::make_error_code(std::errc::not_enough_memory)};
  }
}

// "1 place", "2 places".
template <typename Count>
std::string Counted(Count count, const std::string& thing) {
  return std::to_string(count) + " " + thing + (count == 1 ? "" : "s");
}

std::vector<std::string> ExportWords(const ExportEvent& event) {
  const std::string refused = "Export refused: ";
  return std::visit(
      [&](const auto& e) -> std::vector<std::string> {
        using E = std::decay_t<decltype(e)>;
        if constexpr (std::is_same_v<E, exporting::Written>) {
          return {"Exported " + Quoted(e.File) + ": " + FormatName(e) + ", " +
                  Counted(e.Bytes, "byte") + " in " + Counted(e.Places, "place") +
                  ", from backup " + std::to_string(e.From) + " to the target as it is now."};
        } else if constexpr (std::is_same_v<E, exporting::UnknownFormat>) {
          return {refused + Quoted(e.File) + " ends neither in .ppf nor in .ips."};
        } else if constexpr (std::is_same_v<E, exporting::WrongBackupNumber>) {
          return {refused + "--from takes a backup number from 0 to 9, not " + Quoted(e.Text) +
                  "."};
        } else if constexpr (std::is_same_v<E, exporting::ProcessTarget>) {
          return {refused + "the target is a process; a patch file is made for a file."};
        } else if constexpr (std::is_same_v<E, exporting::TwoPatches>) {
          return {refused + "a patch file releases one patch; name its patch data file alone."};
        } else if constexpr (std::is_same_v<E, exporting::AnswerGiven>) {
          return {refused + "an export asks nothing, so it takes no answer (" + Quoted(e.Text) +
                  ")."};
        } else if constexpr (std::is_same_v<E, exporting::Interrupted>) {
          return {refused + "a command with backup " + std::to_string(e.Number) +
                  " did not complete, so the target may be half patched; run the patch without "
                  "--export first."};
        } else if constexpr (std::is_same_v<E, exporting::DiscRefused>) {
          return {refused + "the disc: " + e.Words + "."};
        } else if constexpr (std::is_same_v<E, exporting::MissingBackup>) {
          return {refused + "backup " + std::to_string(e.From) + " " + Quoted(e.Name) +
                  " is missing; it holds the bytes that the patch file turns into the target's."};
        } else if constexpr (std::is_same_v<E, exporting::SizesDiffer>) {
          return {refused + "backup " + Quoted(e.Backup) + " holds " +
                  std::to_string(e.BackupSize) + " bytes, its source " +
                  std::to_string(e.SourceSize) + "."};
        } else if constexpr (std::is_same_v<E, exporting::BeyondTarget>) {
          return {refused + "the target ends before the place of " + Quoted(e.Source) + " (" +
                  Hex(e.Address) + ") does."};
        } else if constexpr (std::is_same_v<E, exporting::PlaceDiffers>) {
          return {refused + "the target at " + Hex(e.Address) + " holds neither " +
                  Quoted(e.Source) + " nor backup " + std::to_string(e.From) +
                  ": something else changed it."};
        } else if constexpr (std::is_same_v<E, exporting::NothingChanged>) {
          return {refused + "the target holds backup " + std::to_string(e.From) +
                  "'s bytes at every source's place: nothing to release."};
        } else if constexpr (std::is_same_v<E, exporting::FileOfTheRun>) {
          return {refused + Quoted(e.File) + " would replace " + Quoted(e.RunFile) +
                  ", a file of this run."};
        } else if constexpr (std::is_same_v<E, exporting::Unreadable>) {
          return {refused + "cannot read " + Quoted(e.File) + ": " + FailureReason(e.Error)};
        } else if constexpr (std::is_same_v<E, exporting::Unwritable>) {
          return {"Export failed, nothing written: " + Quoted(e.File) + ": " +
                  FailureReason(e.Error)};
        } else {
          static_assert(std::is_same_v<E, exporting::WriterRefused>);
          return {refused + formats::Describe(e.Error)};
        }
      },
      event);
}

namespace {

std::string_view KindName(formats::PatchKind kind) {
  switch (kind) {
    case formats::PatchKind::kPpf1:
      return "PPF 1.0";
    case formats::PatchKind::kPpf2:
      return "PPF 2.0";
    case formats::PatchKind::kPpf3:
      return "PPF 3.0";
    case formats::PatchKind::kIps:
      return "IPS";
    case formats::PatchKind::kCheatCodes:
      return "cheat code list";
  }
  return "patch file";
}

// Each line of a text as a line of its own.
std::vector<std::string> Lines(const std::string& first, const std::string& text) {
  std::vector<std::string> lines;
  std::size_t at = 0;
  for (std::size_t end; (end = text.find('\n', at)) != std::string::npos; at = end + 1) {
    lines.push_back(text.substr(at, end - at));
  }
  lines.push_back(text.substr(at));
  lines.front().insert(0, first);
  return lines;
}

std::vector<std::string> Imported(const formats::ImportOutcome& outcome,
                                  const std::string& patchFile, const std::string& folder) {
  // Appended piece by piece: MinGW's GCC warns of a temporary's overlap otherwise.
  std::string head = "Imported ";
  head.append(Quoted(patchFile)).append(" (").append(KindName(outcome.Kind));
  if (!outcome.Description.empty()) head.append(" ").append(Quoted(outcome.Description));
  head.append(") into ").append(Quoted(folder)).append(": ");
  head.append(std::to_string(outcome.Sources))
      .append(outcome.Sources == 1 ? " source" : " sources");
  head.append(outcome.WithBackups ? ", each with its backup 0." : ".");
  std::vector<std::string> lines{head};
  if (outcome.DroppedBlockCheck) {
    lines.push_back("The PPF's block check is not kept: the patcher compares the sources.");
  }
  for (const std::string& name : outcome.Written) lines.push_back("  " + name);
  return lines;
}

}  // namespace

std::vector<std::string> ImportWords(const formats::ImportOutcome& outcome,
                                     const std::string& patchFile, const std::string& folder) {
  const std::string refused = "Import refused, nothing written: ";
  const std::string failed = "Import failed, nothing written: ";
  switch (outcome.End) {
    case formats::ImportEnd::kImported:
      return Imported(outcome, patchFile, folder);
    case formats::ImportEnd::kUnreadable:
      return {failed + "cannot read " + Quoted(outcome.File) + ": " + FailureReason(outcome.Error)};
    case formats::ImportEnd::kRefused:
      return Lines(refused + Quoted(patchFile) + ": ", formats::Describe(outcome.Refusal));
    case formats::ImportEnd::kFolderNotEmpty:
      return {refused + "the folder " + Quoted(outcome.File) + " exists and is not empty."};
    case formats::ImportEnd::kNoFolder:
      return {refused + Quoted(outcome.File) + " exists and is not a folder."};
    case formats::ImportEnd::kCannotWrite:
      return {failed + Quoted(outcome.File) + ": " + FailureReason(outcome.Error)};
    case formats::ImportEnd::kNoMemory:
      return {failed + Quoted(outcome.File) + " is too large for this process's memory."};
  }
  return {failed + Quoted(patchFile)};
}

}  // namespace patcher
