#pragma once
// What every step of a run may use: the screen, the process services, the pauses and the command
// line. The values that steps produce (the patch plan, the target, the check results, the command)
// are handed from step to step instead.

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <utility>
#include <vector>

#include "patcher/run_locks.h"
#include "patcher/run_options.h"
#include "patcher/screen.h"
#include "platform/process.h"
#include "platform/system.h"

namespace patcher {

// The process services that target resolution uses; tests put a fake process list and memory
// in their place.
struct ProcessServices {
  std::function<platform::ProcessList()> ListProcesses;
  std::function<std::uint32_t()> CurrentProcessId;
  // The process's memory with the given access, or why it cannot be opened.
  std::function<platform::OpenedProcess(std::uint32_t id, std::uint32_t access)> OpenProcess;
};

// The real process list and process memory of this system.
ProcessServices PlatformProcessServices();

// Waits the given time; tests record the pauses instead of waiting.
using Pauser = std::function<void(int milliseconds)>;

struct RunContext {
  explicit RunContext(platform::Console& console, RunOptions options = {},
                      ProcessServices processes = PlatformProcessServices())
      : Out(console), Processes(std::move(processes)), Options(std::move(options)) {}

  Screen Out;
  ProcessServices Processes;
  Pauser Pause = platform::PauseMilliseconds;  // every pause of the run goes through it

  const RunOptions Options;  // as the command line gave them, for the whole run
  RunLocks Locks;            // the files this run keeps other runs off

  bool Batch() const { return Options.Batch(); }
};

}  // namespace patcher
