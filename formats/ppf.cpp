/*
 * Reads PPF 1.0, 2.0 and 3.0 into a PatchFile and writes 3.0. ReadPpf takes its steps in a fixed
 * order: ReadHeader settles the version, the width of the offsets and where the records begin;
 * FindTrailer then looks from the file's end for a FILE_ID.DIZ text, so that it is not taken for
 * records; what lies between is read as records. WritePpf3 lays down the header, the optional
 * block check and the differing runs cut into pieces, and adds no FILE_ID.DIZ text.
 */
#include "formats/ppf.h"

#include <algorithm>
#include <string_view>

#include "formats/byte_order.h"
#include "formats/changes.h"

namespace formats {
namespace {

constexpr std::size_t kMagicSize = 5;
constexpr std::size_t kDescriptionAt = 6;
constexpr std::size_t kDescriptionSize = 50;
constexpr std::size_t kHeaderSize = kDescriptionAt + kDescriptionSize;  // 56: 1.0's records
// The description's end plus four bytes: the image size in 2.0; the image type, two flags and a
// byte that the reader ignores in 3.0.
constexpr std::size_t kBlockAt = 60;                                    // 2.0 and 3.0
constexpr std::size_t kLongestRecord = 255;
constexpr std::string_view kDizBegin = "@BEGIN_FILE_ID.DIZ";
constexpr std::string_view kDizEnd = "@END_FILE_ID.DIZ";
// Bounds just the backward search for the beginning mark; a text found by its own length may be
// longer.
constexpr std::size_t kLongestDiz = 3072;

// Comparing `at` with the size first keeps the subtraction from wrapping; a text that would reach
// past the end counts as not there.
bool HoldsAt(std::span<const std::uint8_t> file, std::size_t at, std::string_view text) {
  return at <= file.size() && file.size() - at >= text.size() &&
         std::equal(text.begin(), text.end(), file.begin() + static_cast<std::ptrdiff_t>(at),
                    [](char c, std::uint8_t b) { return static_cast<std::uint8_t>(c) == b; });
}

FormatError CutShort(std::size_t size, std::size_t needed) {
  return Refusal(FormatFault::kCutShort, size, 0, needed - size);
}

std::string Description(std::span<const std::uint8_t> file) {
  std::string text(file.begin() + kDescriptionAt, file.begin() + kHeaderSize);
  // Without a NUL, find gives npos and the minimum keeps all 50 bytes.
  text.resize(std::min(text.find('\0'), text.size()));
  while (!text.empty() && text.back() == ' ') text.pop_back();
  return text;
}

// Where the records end: before the FILE_ID.DIZ text, when the file ends with one.
struct Trailer {
  std::size_t RecordsEnd = 0;
  std::string Text;
};

// Tries the tail with a two-byte length, then with a four-byte one: the end mark's 16 characters
// put it 18 or 20 bytes before the file's end. Without an end mark the records run to the end of
// the file.
FormatResult<Trailer> FindTrailer(std::span<const std::uint8_t> file, std::size_t recordsAt) {
  for (const int lengthSize : {2, 4}) {
    const std::size_t tail = kDizEnd.size() + static_cast<std::size_t>(lengthSize);
    if (file.size() < recordsAt + tail) continue;
    const std::size_t endMark = file.size() - tail;
    if (!HoldsAt(file, endMark, kDizEnd)) continue;
    const auto length =
        static_cast<std::size_t>(ReadLittle(file, file.size() - tail + kDizEnd.size(), lengthSize));
    // The text's own length first; else the nearest beginning mark within the longest text.
    std::size_t begin = std::string::npos;
    // The first test keeps endMark - length from wrapping, the second keeps the beginning mark out
    // of the header.
    if (length <= endMark - recordsAt && endMark - length - recordsAt >= kDizBegin.size() &&
        HoldsAt(file, endMark - length - kDizBegin.size(), kDizBegin)) {
      begin = endMark - length - kDizBegin.size();
    }
    const std::size_t window = kLongestDiz + kDizBegin.size();
    if (begin == std::string::npos && endMark - recordsAt >= kDizBegin.size()) {
      // With the end mark at 5000 and records from 60 on, the search goes from 4982 down to 1910,
      // where a mark would leave a text of exactly 3072 bytes.
      const std::size_t lowest = endMark - recordsAt > window ? endMark - window : recordsAt;
      for (std::size_t at = endMark - kDizBegin.size();; --at) {
        if (HoldsAt(file, at, kDizBegin)) {
          begin = at;
          break;
        }
        if (at == lowest) break;
      }
    }
    // An end mark without its beginning is refused; otherwise the text would be read as records.
    if (begin == std::string::npos) return Refusal(FormatFault::kDizWithoutBeginning);
    const auto text = file.subspan(begin + kDizBegin.size(), endMark - begin - kDizBegin.size());
    return Trailer{begin, std::string(text.begin(), text.end())};
  }
  return Trailer{file.size(), {}};
}

struct Layout {
  int Version = 0;
  std::size_t RecordsAt = 0;
  int OffsetSize = 4;
};

// The header's facts, and where the records begin.
FormatResult<Layout> ReadHeader(std::span<const std::uint8_t> file, PatchFile& patch) {
  if (file.size() < kMagicSize) return CutShort(file.size(), kMagicSize);
  Layout layout;
  if (HoldsAt(file, 0, "PPF10"))
    layout = {1, kHeaderSize, 4};
  else if (HoldsAt(file, 0, "PPF20"))
    layout = {2, kBlockAt + kBlockCheckSize, 4};
  else if (HoldsAt(file, 0, "PPF30"))
    layout = {3, kBlockAt, 8};
  else
    return Refusal(FormatFault::kUnknownPpfVersion);
  // Enough for the description and, in 2.0 and 3.0, the four bytes behind it: 56 or 60 bytes. The
  // block check is measured later, after the version byte and the flags have been checked.
  if (file.size() < std::min(layout.RecordsAt, kHeaderSize + 4)) {
    return CutShort(file.size(), std::min(layout.RecordsAt, kHeaderSize + 4));
  }
  // The byte behind the signature is the version less one, so "PPF30" needs a 2 here.
  if (file[5] != layout.Version - 1)
    return Refusal(FormatFault::kVersionByteDiffers, 5, 0, file[5]);
  patch.Kind = layout.Version == 1   ? PatchKind::kPpf1
               : layout.Version == 2 ? PatchKind::kPpf2
                                     : PatchKind::kPpf3;
  patch.Description = Description(file);
  if (layout.Version == 2) {
    if (file.size() < layout.RecordsAt) return CutShort(file.size(), layout.RecordsAt);
    patch.ImageSize = ReadLittle(file, kHeaderSize, 4);
    patch.BlockCheck.assign(file.begin() + kBlockAt, file.begin() + kBlockAt + kBlockCheckSize);
  }
  if (layout.Version == 3) {
    if (file[56] > 1) return Refusal(FormatFault::kUnknownImageType, 56, 0, file[56]);
    for (const std::size_t flag : {std::size_t{57}, std::size_t{58}}) {
      if (file[flag] > 1) return Refusal(FormatFault::kUnknownFlag, flag, 0, file[flag]);
    }
    patch.Image = static_cast<ImageType>(file[56]);
    patch.HasUndo = file[58] == 1;
    if (file[57] == 1) {
      // The block check pushes the records from 60 to 1084.
      layout.RecordsAt += kBlockCheckSize;
      if (file.size() < layout.RecordsAt) return CutShort(file.size(), layout.RecordsAt);
      patch.BlockCheck.assign(file.begin() + kBlockAt, file.begin() + kBlockAt + kBlockCheckSize);
    }
  }
  return layout;
}

// Writes 50 bytes whatever the length of `text`. With 49 ASCII letters and then a two-byte
// character, the cut at 50 falls inside that character, goes back to 49, and one blank fills the
// field.
void AppendDescription(std::vector<std::uint8_t>& out, std::string_view text) {
  std::size_t size = std::min(text.size(), kDescriptionSize);
  // Never half a UTF-8 character: back up over continuation bytes.
  while (size > 0 && size < text.size() && (static_cast<std::uint8_t>(text[size]) & 0xC0) == 0x80) {
    --size;
  }
  out.insert(out.end(), text.begin(), text.begin() + static_cast<std::ptrdiff_t>(size));
  out.insert(out.end(), kDescriptionSize - size, ' ');
}

}  // namespace

bool LooksLikePpf(std::span<const std::uint8_t> file) {
  return file.size() >= kMagicSize && HoldsAt(file, 0, "PPF") && file[3] >= '0' && file[3] <= '9' &&
         file[4] >= '0' && file[4] <= '9';
}

FormatResult<PatchFile> ReadPpf(std::span<const std::uint8_t> file) {
  PatchFile patch;
  const FormatResult<Layout> layout = ReadHeader(file, patch);
  if (!layout) return layout.Error();
  std::size_t end = file.size();
  if (layout->Version > 1) {
    FormatResult<Trailer> trailer = FindTrailer(file, layout->RecordsAt);
    if (!trailer) return trailer.Error();
    end = trailer->RecordsEnd;
    patch.FileIdDiz = std::move(trailer->Text);
  }
  const std::size_t offsetSize = static_cast<std::size_t>(layout->OffsetSize);
  // With undo data the original bytes follow the new ones in equal number, so a length of 255
  // takes 510 bytes.
  const std::size_t copies = patch.HasUndo ? 2 : 1;
  for (std::size_t at = layout->RecordsAt; at < end;) {
    // Measured against the end of the records, so that a record cannot run into the FILE_ID.DIZ
    // text.
    if (end - at < offsetSize + 1) return CutShort(end, at + offsetSize + 1);
    PatchRecord record;
    record.Offset = ReadLittle(file, at, layout->OffsetSize);
    const std::size_t length = file[at + offsetSize];
    at += offsetSize + 1;
    if (end - at < copies * length) return CutShort(end, at + copies * length);
    const auto bytes = file.subspan(at, length);
    record.Bytes.assign(bytes.begin(), bytes.end());
    if (patch.HasUndo) {
      const auto undo = file.subspan(at + length, length);
      record.Undo.assign(undo.begin(), undo.end());
    }
    at += copies * length;
    patch.Records.push_back(std::move(record));
  }
  return patch;
}

FormatResult<std::vector<std::uint8_t>> WritePpf3(std::span<const Change> changes,
                                                  const Ppf3Options& options) {
  const bool blockCheck = !options.BlockCheck.empty();
  if (blockCheck && options.BlockCheck.size() != kBlockCheckSize) {
    return Refusal(FormatFault::kBlockCheckSize, 0, 0, options.BlockCheck.size());
  }
  const FormatResult<std::vector<Change>> sorted = SortedChanges(changes);
  if (!sorted) return sorted.Error();
  std::vector<std::uint8_t> out{'P', 'P', 'F', '3', '0', 2};
  AppendDescription(out, options.Description);
  out.push_back(static_cast<std::uint8_t>(options.Image));
  out.push_back(blockCheck ? 1 : 0);
  out.push_back(options.Undo ? 1 : 0);
  out.push_back(0);
  out.insert(out.end(), options.BlockCheck.begin(), options.BlockCheck.end());
  for (const Change& run : DifferingRuns(*sorted)) {
    // A run of 600 bytes becomes records of 255, 255 and 90 bytes, at 0, 255 and 510 from its
    // start.
    for (std::size_t start = 0; start < run.New.size(); start += kLongestRecord) {
      const std::size_t length = std::min(kLongestRecord, run.New.size() - start);
      AppendLittle(out, run.Offset + start, 8);
      out.push_back(static_cast<std::uint8_t>(length));
      const auto add = [&](std::span<const std::uint8_t> bytes) {
        const auto piece = bytes.subspan(start, length);
        out.insert(out.end(), piece.begin(), piece.end());
      };
      add(run.New);
      // Takes the same piece of the old bytes, so run.Old must be as long as run.New.
      if (options.Undo) add(run.Old);
    }
  }
  return out;
}

}  // namespace formats
