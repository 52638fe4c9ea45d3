#pragma once
// The changes a writer is given, checked and sorted, and the stretches of bytes that differ.

#include <cstdint>
#include <optional>
#include <span>
#include <vector>

#include "formats/format_error.h"
#include "formats/patch_records.h"

namespace formats {

// The changes by offset; refused when a change's old and new bytes differ in number or two
// changes overlap.
FormatResult<std::vector<Change>> SortedChanges(std::span<const Change> changes);

// Every stretch of bytes whose new value differs from the old one, by offset.
std::vector<Change> DifferingRuns(std::span<const Change> sorted);

// The new byte at an offset, where one of the sorted changes holds it.
std::optional<std::uint8_t> NewByteAt(std::span<const Change> sorted, std::uint64_t offset);

}  // namespace formats
