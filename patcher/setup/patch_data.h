#pragma once
// Reads a patch data file into the source table.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "patcher/files/patch_plan.h"
#include "patcher/outcomes.h"
#include "patcher/run.h"
#include "platform/text_file.h"

namespace patcher {

// Reads one patch data file into `sources` (second: the second patch of a two-patch run, which
// only adds its names to the entries of the first). A line that is refused ends the run.
Ending ReadDefinitions(RunContext& run, platform::TextFileReader& patchDataFile,
                       std::vector<SourceEntry>& sources, bool second);

// For an offset written in plain decimal digits that look like a console's memory address
// (80100000): that it was read as decimal and how to write it in hexadecimal. Else empty.
std::string DecimalAddressHint(std::string_view offsetText);

// The number in the syntax of offsets (TryParseInteger); a text that is not a number ends the run
// with "wrong integer: ...".
Step<std::int64_t> ParseInteger(std::string_view text);

}  // namespace patcher
