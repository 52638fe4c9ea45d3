#pragma once
// The records of a patch file joined into contiguous runs.

#include <span>
#include <vector>

#include "formats/format_error.h"
#include "formats/patch_records.h"

namespace formats {

// Records that overlap or touch become one run, by offset. Where records overlap, the later
// record's bytes are written and the earlier record's undo bytes are the original ones. Refused
// when a record reaches beyond the largest offset a patch data file holds.
FormatResult<std::vector<Run>> JoinRecords(std::span<const PatchRecord> records, bool withUndo);

}  // namespace formats
