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

// Whether the command line names a long option; such a run is one of these.
bool NamesLongOption(const CommandLine& line);

// Why the long options cannot make a run, for standard error; nullopt when they can.
std::optional<std::vector<std::string>> LongOptionsMisused(const CommandLine& line);

// Runs the export or the import that the command line asks for and returns the exit code.
int RunWithLongOptions(platform::Console& console, const CommandLine& line,
                       const ProcessServices& processes);

}  // namespace patcher
