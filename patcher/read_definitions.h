#pragma once
// Reads a patch data file into the source table.

#include <vector>

#include "patcher/patch_plan.h"
#include "patcher/run_end.h"
#include "platform/text_file.h"

namespace patcher {

// Reads one patch data file into `sources` (second: the second patch of a two-patch run, which
// only adds its names to the entries of the first). A line that is refused ends the run.
Ending ReadDefinitions(RunContext& run, platform::TextFileReader& patchDataFile,
                       std::vector<SourceEntry>& sources, bool second);

}  // namespace patcher
