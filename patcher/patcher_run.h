#pragma once
// The whole patcher run.

#include <string>
#include <vector>

#include "patcher/run_context.h"
#include "platform/console.h"

namespace patcher {

// Runs the steps in order and returns the exit code; the one place where a run ends. A process
// target is looked for and opened through `processes`.
int RunPatcher(platform::Console& console, const std::vector<std::string>& arguments,
               const ProcessServices& processes);
// The same on this system's processes.
int RunPatcher(platform::Console& console, const std::vector<std::string>& arguments);

}  // namespace patcher
