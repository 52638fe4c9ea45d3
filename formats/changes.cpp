/*
 * Prepares a list of changes for writing: SortedChanges checks and orders them, and the other two
 * functions work on such a list. DifferingRuns relies on old and new bytes being equal in number,
 * as checked there. Its runs view the same bytes as the changes they come from, so those bytes
 * must outlive them.
 */
#include "formats/changes.h"

#include <algorithm>

namespace formats {

FormatResult<std::vector<Change>> SortedChanges(std::span<const Change> changes) {
  std::vector<Change> sorted(changes.begin(), changes.end());
  for (const Change& change : sorted) {
    // The second test catches an end that wraps round and so comes out below its offset.
    if (change.Old.size() != change.New.size() ||
        change.Offset + change.New.size() < change.Offset) {
      return Refusal(FormatFault::kChangeSizesDiffer, 0, change.Offset);
    }
  }
  std::stable_sort(sorted.begin(), sorted.end(),
                   [](const Change& a, const Change& b) { return a.Offset < b.Offset; });
  for (std::size_t i = 1; i < sorted.size(); ++i) {
    const Change& before = sorted[i - 1];
    // Once sorted, comparing neighbours is enough: 4 bytes at 10 end at 14, so a change at 14
    // passes and one at 13 is refused.
    if (before.Offset + before.New.size() > sorted[i].Offset) {
      return Refusal(FormatFault::kChangesOverlap, 0, sorted[i].Offset);
    }
  }
  return sorted;
}

std::vector<Change> DifferingRuns(std::span<const Change> sorted) {
  std::vector<Change> runs;
  for (const Change& change : sorted) {
    std::size_t i = 0;
    const std::size_t size = change.New.size();
    while (i < size) {
      while (i < size && change.Old[i] == change.New[i]) ++i;
      const std::size_t start = i;
      while (i < size && change.Old[i] != change.New[i]) ++i;
      // Only equal bytes were left, so there is no run to add.
      if (i == start) break;
      runs.push_back({change.Offset + start, change.Old.subspan(start, i - start),
                      change.New.subspan(start, i - start)});
    }
  }
  return runs;
}

std::optional<std::uint8_t> NewByteAt(std::span<const Change> sorted, std::uint64_t offset) {
  for (const Change& change : sorted) {
    if (offset >= change.Offset && offset - change.Offset < change.New.size()) {
      return change.New[static_cast<std::size_t>(offset - change.Offset)];
    }
  }
  return std::nullopt;
}

}  // namespace formats
