#include "locator/locator_run.h"

#include <system_error>

#include "locator/arguments.h"
#include "locator/process_finder.h"
#include "locator/report.h"
#include "platform/system.h"

namespace locator {
namespace {

constexpr std::uint32_t kScanAccess = platform::kProcessQueryInformation | platform::kProcessVmRead;

void Scan(std::string& name, platform::Console& out, const LocatorServices& services,
          FoundSlots& slots) {
  const std::uint32_t id = services.FindProcess(name);
  if (id == 0) return;
  const std::unique_ptr<platform::ProcessMemory> memory = services.OpenProcess(id, kScanAccess);
  if (!memory) return;
  ScanMemory(*memory, out, slots);
}

// Writes the lines in order. An output that takes no text (closed, or no console at all) ends
// the printing but not the run: the exit code still tells the outcome.
void Print(platform::Console& out, const std::vector<std::string_view>& lines) {
  try {
    for (std::string_view line : lines) WriteLine(out, line);
  } catch (const std::system_error&) {
  }
}

}  // namespace

LocatorServices PlatformServices() {
  LocatorServices services;
  services.FindProcess = [](std::string& name) { return FindProcess(name); };
  services.OpenProcess = platform::OpenProcessMemory;
  services.ExitCodeIsWide = platform::kExitCodeIsWide;
  return services;
}

std::uint64_t LocateMainRam(std::string name, platform::Console& out,
                            const LocatorServices& services) {
  FoundSlots slots(services.HostAddressMask);
  try {
    Scan(name, out, services, slots);
  } catch (...) {
    // The search simply stops here (a vanished process, no memory for a region's copy, ...).
  }
  return MainRamStart(slots);
}

int RunLocator(platform::Console& out, const std::vector<std::string>& arguments,
               const LocatorServices& services) {
  const Arguments parsed = ParseArguments(arguments);
  switch (parsed.Action) {
    case Request::Help:
      Print(out, HelpLines());
      return 0;
    case Request::Version:
      Print(out, {kVersionLine});
      return 0;
    case Request::WrongUsage:
      Print(out, {kWrongUsage});
      return 0;
    case Request::Scan:
      break;
  }
  const std::uint64_t result = LocateMainRam(parsed.Name, out, services);
  Print(out, {FormatResult(result, parsed.FormatOption)});
  return ExitCodeFor(result, services.ExitCodeIsWide);
}

}  // namespace locator
