#pragma once
// The locator from its arguments to its exit code, over services that tests can replace.

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <system_error>
#include <vector>

#include "locator/explain.h"
#include "locator/marker_scan.h"
#include "platform/console.h"
#include "platform/process.h"

namespace locator {

struct LocatorServices {
  // Chooses a process from the name (see process_finder.h); 0 when there is none.
  std::function<std::uint32_t(std::string& name)> FindProcess;
  // The process list, for the names that an explanation suggests; may be left empty.
  std::function<platform::ProcessList()> ListProcesses;
  // The process's memory with the given access, or why it cannot be opened.
  std::function<platform::OpenedProcess(std::uint32_t id, std::uint32_t access)> OpenProcess;
  // Takes the explanations, one line each; may be left empty.
  locator::Explain Explain;
  // What to do when a process cannot be opened; empty where there is no general advice.
  std::string ProcessAccessAdvice;
  // Waits while the emulator runs on, between two looks at a memory that should change; may be
  // left empty (then no memory is watched).
  std::function<void()> WaitWhileWatching;
  // For --wait: makes Ctrl+C a request to stop waiting instead of the program's end; may be left
  // empty.
  std::function<void()> CatchInterrupts;
  // For --wait: pauses up to the milliseconds between two searches; false as soon as the user
  // asked to stop (Ctrl+C), also for a pause of 0. Left empty, a wait does not pause.
  std::function<bool(int milliseconds)> PauseUnlessInterrupted;
  // For --wait: milliseconds on a clock that never goes back; left empty, the system's.
  std::function<std::uint64_t()> MillisecondsNow;
  bool ExitCodeIsWide = false;
  std::uint64_t HostAddressMask = kHostAddressMask;
  // The pieces in which the walk reads a region (a multiple of 4); tests make them small, so that
  // a few KiB of memory have as many borders between pieces as GiBs have.
  std::uint64_t PieceSize = kPieceSize;
};

// The real process list and process memory of this system, explanations on standard error.
LocatorServices PlatformServices();

// The whole program: help, usage complaint or a search, and its exit code.
int RunLocator(platform::Console& out, const std::vector<std::string>& arguments,
               const LocatorServices& services);

}  // namespace locator
