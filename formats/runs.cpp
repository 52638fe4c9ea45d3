/*
 * Joins a patch's records into contiguous runs. JoinRecords drops empty records, sorts the indices
 * of the others by offset and gathers neighbours that overlap or touch. Painted then fills one run
 * from its group, in file order again, because that and not the offset decides which bytes win.
 */
#include "formats/runs.h"

#include <algorithm>
#include <cstdint>
#include <numeric>

namespace formats {
namespace {

constexpr std::uint64_t kLargestOffset = 0x7FFFFFFFFFFFFFFF;

std::uint64_t EndOf(const PatchRecord& record) {
  return record.Offset + record.Size();
}

// One run from records that together cover it without a gap; `members` in file order.
// One run from records that together cover it without a gap (so that its size is no more than
// theirs); `members` in file order.
Run Painted(std::span<const PatchRecord> records, const std::vector<std::size_t>& members,
            std::uint64_t start, std::uint64_t end, bool withUndo) {
  Run run;
  run.Offset = start;
  run.Bytes.resize(static_cast<std::size_t>(end - start));
  for (const std::size_t index : members) {
    const PatchRecord& record = records[index];
    const auto at = run.Bytes.begin() + static_cast<std::ptrdiff_t>(record.Offset - start);
    if (record.Repeat == 1) {
      std::copy(record.Bytes.begin(), record.Bytes.end(), at);
    } else {
      // A run-length record holds a single byte, and it is there because records of size zero were
      // left out.
      std::fill_n(at, static_cast<std::size_t>(record.Size()), record.Bytes.front());
    }
  }
  if (withUndo) {
    run.Undo.resize(static_cast<std::size_t>(end - start));
    // Backwards, so that the earliest record is copied last and wins: if A writes 10 to 13 and a
    // later B 12 to 15, places 12 and 13 get A's undo bytes.
    for (auto index = members.rbegin(); index != members.rend(); ++index) {
      const PatchRecord& record = records[*index];
      std::copy(record.Undo.begin(), record.Undo.end(),
                run.Undo.begin() + static_cast<std::ptrdiff_t>(record.Offset - start));
    }
  }
  return run;
}

}  // namespace

FormatResult<std::vector<Run>> JoinRecords(std::span<const PatchRecord> records, bool withUndo) {
  std::vector<std::size_t> order;
  for (std::size_t i = 0; i < records.size(); ++i) {
    // Goes first, as the size less one would wrap for an empty record.
    if (records[i].Size() == 0) continue;
    // Subtracts from the limit because the sum could wrap: at the largest offset one byte passes,
    // two are refused.
    if (records[i].Offset > kLargestOffset - (records[i].Size() - 1)) {
      return Refusal(FormatFault::kPastLargestOffset, 0, records[i].Offset);
    }
    order.push_back(i);
  }
  std::stable_sort(order.begin(), order.end(), [&](std::size_t a, std::size_t b) {
    return records[a].Offset < records[b].Offset;
  });
  std::vector<Run> runs;
  for (std::size_t first = 0; first < order.size();) {
    const std::uint64_t start = records[order[first]].Offset;
    std::uint64_t end = EndOf(records[order[first]]);
    std::size_t last = first + 1;
    while (last < order.size() && records[order[last]].Offset <= end) {
      // The maximum, since a record may lie inside an earlier one: 2 to 3 inside 0 to 9 leaves the
      // end at 10.
      end = std::max(end, EndOf(records[order[last]]));
      ++last;
    }
    std::vector<std::size_t> members(order.begin() + static_cast<std::ptrdiff_t>(first),
                                     order.begin() + static_cast<std::ptrdiff_t>(last));
    std::sort(members.begin(), members.end());  // file order: later records win
    runs.push_back(Painted(records, members, start, end, withUndo));
    first = last;
  }
  return runs;
}

}  // namespace formats
