#pragma once
// The runs that the long options ask for: `--export FILE` (with `--from N` and
// `--description TEXT`) after the patch's three arguments, and `--import FILE DIR` alone. Neither
// asks anything; each ends with exit code 0 when its file or folder is written, 2 otherwise.

#include <optional>
#include <string>
#include <vector>

#include "patcher/run.h"
#include "platform/console.h"

namespace patcher {

inline constexpr int kFormatRunRefused = 2;

// Whether the long options ask for an export or an import (or name one of their options); such a
// run is one of these.
bool NamesFormatOption(const RunOptions& options);

// Why the long options cannot make a run, for standard error; nullopt when they can.
std::optional<std::vector<std::string>> FormatOptionsMisused(
    const std::vector<std::string>& positional, const RunOptions& options);

// Runs the export or the import that the command line asks for and returns the exit code.
int RunExportOrImport(platform::Console& console, const std::vector<std::string>& given,
                      const ProcessServices& processes);

}  // namespace patcher
