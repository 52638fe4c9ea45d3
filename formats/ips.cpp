/*
 * Turns IPS bytes into patch records, and differing bytes back into an IPS. Reading walks the
 * records behind the five-byte signature until the end mark, and a fault ends it with a refusal
 * instead of the records read so far. Writing sorts the changes, reduces them to their differing
 * stretches, checks these against the reach of a 24-bit offset and splits each into plain and
 * run-length records. The end mark looks like an offset, so the reader tests for it first and the
 * writer avoids beginning a record there.
 */
#include "formats/ips.h"

#include <algorithm>
#include <optional>

#include "formats/byte_order.h"
#include "formats/changes.h"

namespace formats {
namespace {

constexpr std::size_t kMagicSize = 5;
constexpr std::size_t kLongestRecord = 0xFFFF;
// A run of one value from this length on is cheaper as a run-length record (8 bytes) than
// inside a plain one, even when it splits that one in two (5 bytes more).
constexpr std::size_t kShortestRun = 14;

// Reads three bytes unchecked, so the caller must first see that they are there.
bool IsEndMark(std::span<const std::uint8_t> file, std::size_t at) {
  return file[at] == 'E' && file[at + 1] == 'O' && file[at + 2] == 'F';
}

FormatError CutShort(std::size_t size, std::size_t needed) {
  return Refusal(FormatFault::kCutShort, size, 0, needed - size);
}

// Stops at 65535, the most a two-byte count holds: 70000 equal bytes give 65535 here, and the
// other 4465 on the next call. Zero when `from` is the end.
std::size_t SameValueRun(std::span<const std::uint8_t> bytes, std::size_t from) {
  std::size_t end = from;
  while (end < bytes.size() && end - from < kLongestRecord && bytes[end] == bytes[from]) ++end;
  return end - from;
}

// `bytes` must hold 1 to 65535 bytes: a size field of zero announces a run-length record.
void AppendPlain(std::vector<std::uint8_t>& out, std::uint64_t offset,
                 std::span<const std::uint8_t> bytes) {
  AppendBig(out, offset, 3);
  AppendBig(out, bytes.size(), 2);
  out.insert(out.end(), bytes.begin(), bytes.end());
}

void AppendRun(std::vector<std::uint8_t>& out, std::uint64_t offset, std::size_t count,
               std::uint8_t value) {
  AppendBig(out, offset, 3);
  AppendBig(out, 0, 2);
  AppendBig(out, count, 2);
  out.push_back(value);
}

// The records of one stretch of differing bytes.
FormatResult<bool> AppendStretch(std::vector<std::uint8_t>& out, const Change& stretch,
                                 std::span<const Change> sorted) {
  const std::span<const std::uint8_t> bytes = stretch.New;
  std::size_t at = 0;
  while (at < bytes.size()) {
    const std::uint64_t offset = stretch.Offset + at;
    if (offset == kIpsEndMarkOffset) {
      // Begin one byte earlier, with that byte's own new value.
      const std::optional<std::uint8_t> before = NewByteAt(sorted, offset - 1);
      if (!before) return Refusal(FormatFault::kNeedsByteBeforeEndMark, 0, offset - 1);
      // One less than the longest record, since the byte in front takes a place of its own.
      const std::size_t length = std::min(bytes.size() - at, kLongestRecord - 1);
      std::vector<std::uint8_t> record{*before};
      record.insert(record.end(), bytes.begin() + static_cast<std::ptrdiff_t>(at),
                    bytes.begin() + static_cast<std::ptrdiff_t>(at + length));
      AppendPlain(out, offset - 1, record);
      at += length;
      continue;
    }
    const std::size_t run = SameValueRun(bytes, at);
    if (run >= kShortestRun) {
      AppendRun(out, offset, run, bytes[at]);
      at += run;
      continue;
    }
    // Grows the plain record until a run worth its own record begins: the bytes 1, 2, 3 and then
    // twenty zeros give a plain record of 3 and a run of 20.
    std::size_t end = at + 1;
    while (end < bytes.size() && end - at < kLongestRecord &&
           SameValueRun(bytes, end) < kShortestRun) {
      ++end;
    }
    AppendPlain(out, offset, bytes.subspan(at, end - at));
    at = end;
  }
  return true;
}

}  // namespace

bool LooksLikeIps(std::span<const std::uint8_t> file) {
  return file.size() >= kMagicSize && std::equal(file.begin(), file.begin() + kMagicSize, "PATCH");
}

FormatResult<PatchFile> ReadIps(std::span<const std::uint8_t> file) {
  PatchFile patch;
  patch.Kind = PatchKind::kIps;
  if (!LooksLikeIps(file)) return CutShort(file.size(), kMagicSize);
  std::size_t at = kMagicSize;
  for (;;) {
    // `at` never passes the file's end, so the subtraction cannot wrap.
    if (file.size() - at < 3) return Refusal(FormatFault::kIpsNoEndMark, file.size());
    if (IsEndMark(file, at)) break;
    if (file.size() - at < 5) return CutShort(file.size(), at + 5);
    PatchRecord record;
    record.Offset = ReadBig(file, at, 3);
    const auto size = static_cast<std::size_t>(ReadBig(file, at + 3, 2));
    at += 5;
    if (size == 0) {
      if (file.size() - at < 3) return CutShort(file.size(), at + 3);
      record.Repeat = static_cast<std::uint32_t>(ReadBig(file, at, 2));
      // A count of zero leaves no bytes, so that the record's size is zero and JoinRecords skips
      // it.
      record.Bytes.assign(record.Repeat == 0 ? 0 : 1, file[at + 2]);
      at += 3;
    } else {
      if (file.size() - at < size) return CutShort(file.size(), at + size);
      const auto bytes = file.subspan(at, size);
      record.Bytes.assign(bytes.begin(), bytes.end());
      at += size;
    }
    patch.Records.push_back(std::move(record));
  }
  const std::size_t after = file.size() - at - 3;
  if (after == 3) {
    return Refusal(FormatFault::kIpsTruncation, at + 3, 0, ReadBig(file, at + 3, 3));
  }
  if (after != 0) return Refusal(FormatFault::kIpsBytesAfterEnd, at + 3, 0, after);
  return patch;
}

FormatResult<std::vector<std::uint8_t>> WriteIps(std::span<const Change> changes) {
  const FormatResult<std::vector<Change>> sorted = SortedChanges(changes);
  if (!sorted) return sorted.Error();
  const std::vector<Change> stretches = DifferingRuns(*sorted);
  for (const Change& stretch : stretches) {
    // A stretch may end exactly at the limit: one byte at FFFFFFh passes, two are refused.
    if (stretch.Offset + stretch.New.size() > kIpsReach) {
      return Refusal(FormatFault::kBeyondIpsReach, 0, std::max(stretch.Offset, kIpsReach));
    }
  }
  std::vector<std::uint8_t> out{'P', 'A', 'T', 'C', 'H'};
  for (const Change& stretch : stretches) {
    // Gets the sorted changes as well as the stretch, because the byte before the end mark's
    // offset may be one that does not differ.
    const FormatResult<bool> appended = AppendStretch(out, stretch, *sorted);
    if (!appended) return appended.Error();
  }
  out.insert(out.end(), {'E', 'O', 'F'});
  return out;
}

}  // namespace formats
