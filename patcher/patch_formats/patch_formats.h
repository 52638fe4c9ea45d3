#pragma once
// The patch formats in and out: `--export FILE` writes a tested patch as a PPF 3.0 or an IPS,
// taking the old bytes from backup N and the new ones from the target; `--import FILE DIR` turns
// a PPF, an IPS or a cheat code list into a patch folder. Each ends in one event, worded below
// (the run prints the lines); neither changes the target, a source or a backup.

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <system_error>
#include <variant>
#include <vector>

#include "formats/format_error.h"
#include "formats/import_front.h"
#include "patcher/files/patch_plan.h"
#include "patcher/files/target.h"

namespace patcher {

enum class ExportFormat { kPpf3, kIps };

// The format that the export file's extension asks for (.ppf or .ips, any letter case).
std::optional<ExportFormat> ExportFormatOf(const std::string& file);
// A backup number 0-9 as `--from` gives it.
std::optional<int> BackupNumberOf(const std::string& text);

// What the target holds at a source's place, against the source and backup N.
enum class PlaceState {
  kAsSource,  // committed (also where source and backup hold the same bytes)
  kAsBackup,  // not committed
  kNeither,   // changed by something else: the export cannot say what to release
};
PlaceState StateOfPlace(std::span<const std::uint8_t> target, std::span<const std::uint8_t> source,
                        std::span<const std::uint8_t> backup);

// What an export asks for, from the command line.
struct ExportRequest {
  std::string File;
  std::string From = "0";             // --from, as typed
  std::string Description;            // --description, or the patch data file's name
  std::vector<std::string> RunFiles;  // the patch data files, which the export never replaces
  bool TwoPatches = false;            // "first*second": which one would be released is unclear
  std::string Answer;                 // a fourth argument: an export asks nothing
  bool FileTarget = true;             // the target argument names a file, not a process
};

// How an export ends.
namespace exporting {
struct Written {
  std::string File;
  ExportFormat Format;
  int From;
  std::size_t Places;  // stretches of differing bytes
  std::uint64_t Bytes;
  bool Disc = false;        // made for a disc's raw image, its sectors' codes included
  bool BlockCheck = false;  // a PPF that compares 1024 bytes of the image before it patches
};
struct UnknownFormat {
  std::string File;
};
struct WrongBackupNumber {
  std::string Text;
};
struct ProcessTarget {};
struct DiscRefused {  // a sector of the disc cannot be read or put back as backup N holds it
  std::string Words;
};
struct TwoPatches {};
struct AnswerGiven {
  std::string Text;
};
struct Interrupted {  // a command with backup Number stopped midway: the target may be half patched
  int Number;
};
struct MissingBackup {
  std::string Name;
  int From;
};
struct SizesDiffer {  // backup N is not as long as its source
  std::string Backup;
  std::int64_t BackupSize;
  std::int64_t SourceSize;
};
struct BeyondTarget {  // the target ends before the source's place does
  std::string Source;
  std::int64_t Address;
};
struct PlaceDiffers {
  std::string Source;
  std::int64_t Address;
  int From;
};
struct NothingChanged {
  int From;
};
struct FileOfTheRun {  // the export file (or its pending file) would replace a file of the run
  std::string File;
  std::string RunFile;
};
struct Unreadable {
  std::string File;
  std::error_code Error;
};
struct Unwritable {
  std::string File;
  std::error_code Error;
};
struct WriterRefused {
  formats::FormatError Error;
};
}  // namespace exporting

using ExportEvent =
    std::variant<exporting::Written, exporting::UnknownFormat, exporting::WrongBackupNumber,
                 exporting::ProcessTarget, exporting::DiscRefused, exporting::TwoPatches,
                 exporting::AnswerGiven, exporting::Interrupted, exporting::MissingBackup,
                 exporting::SizesDiffer, exporting::BeyondTarget, exporting::PlaceDiffers,
                 exporting::NothingChanged, exporting::FileOfTheRun, exporting::Unreadable,
                 exporting::Unwritable, exporting::WriterRefused>;

// The checks that need only the command line: the format, the backup number, the patch's form,
// the answer, the target's kind.
std::optional<ExportEvent> RefuseExportRequest(const ExportRequest& request);
// Compares every source's place with the source and backup N and writes the export file
// (pending file, flushed, renamed over FILE). Only a Written event has written anything.
ExportEvent ExportPatch(const PatchPlan& plan, ResolvedTarget& target,
                        const ExportRequest& request);
// The event's lines for standard output.
std::vector<std::string> ExportWords(const ExportEvent& event);

// The lines of an import's outcome for standard output: what was written, or why nothing was.
std::vector<std::string> ImportWords(const formats::ImportOutcome& outcome,
                                     const std::string& patchFile, const std::string& folder);

}  // namespace patcher
