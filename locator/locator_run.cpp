#include "locator/locator_run.h"

#include <algorithm>
#include <system_error>

#include "locator/arguments.h"
#include "locator/locate.h"
#include "locator/process_finder.h"
#include "locator/report.h"
#include "platform/system.h"

namespace locator {
namespace {

constexpr int kLargestNarrowExitCode = 255;

// Writes the lines in order. An output that takes no text (closed, or no console at all) ends
// the printing but not the run: the exit code still tells the outcome.
void Print(platform::Console& out, const std::vector<std::string>& lines) {
  try {
    for (std::string_view line : lines) WriteLine(out, line);
  } catch (const std::system_error&) {
  }
}

void Print(platform::Console& out, const std::vector<std::string_view>& lines) {
  Print(out, std::vector<std::string>(lines.begin(), lines.end()));
}

// Every candidate in the chosen format, a tab and its note.
std::vector<std::string> CandidateLines(const CandidateGroups& groups, int formatOption) {
  const auto format = [formatOption](std::uint64_t address) {
    return FormatResult(address, formatOption);
  };
  std::vector<std::string> lines;
  for (const Candidate& candidate : groups.Candidates) {
    lines.push_back(format(candidate.RamStart) + "\t" + NoteOf(candidate, groups, format));
  }
  return lines;
}

int CountExitCode(std::size_t count, bool exitCodeIsWide) {
  if (exitCodeIsWide) return static_cast<int>(count);
  return static_cast<int>(std::min<std::size_t>(count, kLargestNarrowExitCode));
}

}  // namespace

LocatorServices PlatformServices() {
  LocatorServices services;
  services.FindProcess = [](std::string& name) { return FindProcess(name); };
  services.ListProcesses = platform::ListProcesses;
  services.OpenProcess = [](std::uint32_t id, std::uint32_t access, std::error_code& error) {
    return platform::OpenProcessMemoryWithReason(id, access, error);
  };
  services.Explain = ExplainOnStandardError;
  services.ProcessAccessAdvice = platform::kProcessAccessAdvice;
  services.ExitCodeIsWide = platform::kExitCodeIsWide;
  return services;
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
      Print(out, std::vector<std::string_view>{kWrongUsage});
      return 0;
    case Request::Scan:
      break;
  }
  const Located located = Locate(parsed, out, services);
  if (parsed.ListAll) {
    Print(out, CandidateLines(located.Groups, parsed.FormatOption));
    return CountExitCode(located.Groups.Candidates.size(), services.ExitCodeIsWide);
  }
  Print(out, std::vector<std::string>{FormatResult(located.Result, parsed.FormatOption)});
  return ExitCodeFor(located.Result, services.ExitCodeIsWide);
}

}  // namespace locator
