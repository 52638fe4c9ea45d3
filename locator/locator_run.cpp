/*
 * Turns the program's arguments into printed lines and an exit code. RunLocator parses them, hands
 * the request to Run and turns an exception into an explanation and exit code 0. Run answers the
 * informational requests at once and otherwise searches through the services it was given, which
 * PlatformServices fills with the real system's. Printing does not affect the exit code, because
 * Run derives it from the search's result alone.
 */
#include "locator/locator_run.h"

#include <algorithm>
#include <exception>
#include <string>
#include <system_error>

#include "locator/arguments.h"
#include "locator/locate.h"
#include "locator/process_finder.h"
#include "locator/report.h"
#include "locator/wait_for_ram.h"
#include "platform/interrupt.h"
#include "platform/system.h"

namespace locator {
namespace {

constexpr int kLargestNarrowExitCode = 255;
// A few frames of a running emulator.
constexpr int kWatchPauseMilliseconds = 100;

// Writes the lines in order. An output that takes no text (closed, or no console at all) ends
// the printing but not the run: the exit code still tells the outcome, and standard error why.
void Print(platform::Console& out, const std::vector<std::string>& lines,
           const Explainer& explain) {
  for (std::string_view line : lines) {
    if (const platform::Result<void> written = WriteLine(out, line); !written) {
      explain("standard output takes no text: " + written.Error().message());
      return;
    }
  }
}

void Print(platform::Console& out, const std::vector<std::string_view>& lines,
           const Explainer& explain) {
  // The explicit vector of strings selects the overload above; handing on the views would call
  // this one again without end.
  Print(out, std::vector<std::string>(lines.begin(), lines.end()), explain);
}

// Every candidate in the chosen format, a tab and its note.
std::vector<std::string> CandidateLines(const CandidateGroups& groups, int formatOption) {
  // Shared by the first column and NoteOf, so that both are given the one address format.
  const auto format = [formatOption](std::uint64_t address) {
    return FormatResult(address, formatOption);
  };
  std::vector<std::string> lines;
  for (const Candidate& candidate : groups.Candidates) {
    lines.push_back(format(candidate.RamStart) + "\t" + NoteOf(candidate, groups, format));
  }
  return lines;
}

// An exit code that keeps one byte would turn 256 candidates into 0, which reads as none found, so
// a narrow one stops at 255: 300 candidates also give 255.
int CountExitCode(std::size_t count, bool exitCodeIsWide) {
  if (exitCodeIsWide) return static_cast<int>(count);
  return static_cast<int>(std::min<std::size_t>(count, kLargestNarrowExitCode));
}

int Run(platform::Console& out, const Arguments& parsed, const LocatorServices& services,
        const Explainer& explain) {
  switch (parsed.Action) {
    case Request::Help:
      Print(out, HelpLines(), explain);
      return 0;
    case Request::Version:
      Print(out, {kVersionLine}, explain);
      return 0;
    case Request::WrongUsage:
      Print(out, std::vector<std::string_view>{kWrongUsage}, explain);
      return 0;
    case Request::Scan:
      break;
  }
  const Located located =
      parsed.WaitSeconds ? LocateWaiting(parsed, out, services) : Locate(parsed, out, services);
  // With --all the exit code is the number of candidates; without it, it comes from the address
  // found.
  if (parsed.ListAll) {
    Print(out, CandidateLines(located.Groups, parsed.FormatOption), explain);
    return CountExitCode(located.Groups.Candidates.size(), services.ExitCodeIsWide);
  }
  Print(out, std::vector<std::string>{FormatResult(located.Result, parsed.FormatOption)}, explain);
  return ExitCodeFor(located.Result, services.ExitCodeIsWide);
}

}  // namespace

LocatorServices PlatformServices() {
  LocatorServices services;
  services.FindProcess = [](std::string& name) { return FindProcess(name); };
  services.ListProcesses = platform::ListProcesses;
  services.OpenProcess = platform::OpenProcessMemory;
  services.Explain = ExplainOnStandardError;
  services.ProcessAccessAdvice = platform::kProcessAccessAdvice;
  services.WaitWhileWatching = [] { platform::PauseMilliseconds(kWatchPauseMilliseconds); };
  services.CatchInterrupts = platform::CatchInterrupts;
  services.PauseUnlessInterrupted = platform::PauseUnlessInterrupted;
  services.ExitCodeIsWide = platform::kExitCodeIsWide;
  // MillisecondsNow stays empty, which stands for the system's clock; the address mask and the
  // piece size keep their defaults.
  return services;
}

int RunLocator(platform::Console& out, const std::vector<std::string>& arguments,
               const LocatorServices& services) {
  // Built outside the try block so that both handlers can use it; parsing happens inside, so its
  // exceptions end here too.
  const Explainer explain(services.Explain);
  try {
    return Run(out, ParseArguments(arguments), services, explain);
  } catch (const std::exception& failure) {
    explain(std::string("unexpected failure: ") + failure.what());
  } catch (...) {
    explain("unexpected failure of an unknown kind");
  }
  return 0;  // as for nothing found
}

}  // namespace locator
