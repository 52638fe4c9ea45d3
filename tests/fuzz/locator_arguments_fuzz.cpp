// The locator's command line on any arguments (the input split at NUL bytes): no crash, no
// undefined behaviour; a format option between -4 and 4, a search only for a name that was given,
// help or the usage complaint without any search (one search, or with --wait at least one), and
// exit code 0 when nothing is found.

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <system_error>
#include <vector>

#include "locator/arguments.h"
#include "locator/locator_run.h"
#include "platform/console.h"
#include "tests/fuzz/fuzz_check.h"
#include "tests/unit/recording_console.h"

namespace {

std::vector<std::string> SplitAtNul(std::string_view input) {
  std::vector<std::string> arguments;
  std::size_t start = 0;
  for (;;) {
    const std::size_t end = input.find('\0', start);
    arguments.emplace_back(input.substr(start, end - start));
    if (end == std::string_view::npos) return arguments;
    start = end + 1;
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using fuzzing::Require;
  const std::vector<std::string> arguments =
      SplitAtNul(std::string_view(reinterpret_cast<const char*>(data), size));
  const locator::Arguments parsed = locator::ParseArguments(arguments);
  Require(parsed.FormatOption >= -4 && parsed.FormatOption <= 4, "a format option out of range");
  bool nameGiven = parsed.Name.empty();
  for (const std::string& argument : arguments) nameGiven |= argument == parsed.Name;
  Require(nameGiven, "a process name that no argument gave", parsed.Name);

  int searches = 0;
  locator::LocatorServices services;
  services.FindProcess = [&](std::string& name) {
    ++searches;
    Require(name == parsed.Name, "a search for another name than the one given", name);
    return std::uint32_t{0};
  };
  services.OpenProcess = [](std::uint32_t, std::uint32_t) -> platform::OpenedProcess {
    Require(false, "a process opened although none was found");
    return std::make_error_code(std::errc::no_such_process);
  };
  // A wait's clock moves ten minutes at each look, so that even a day's wait ends soon.
  std::uint64_t clock = 0;
  services.MillisecondsNow = [&clock] { return clock += 10 * 60 * 1000; };
  services.PauseUnlessInterrupted = [](int) { return true; };
  testing_support::RecordingConsole console;
  const int exitCode = locator::RunLocator(console, arguments, services);
  Require(exitCode == 0, "an exit code other than 0 with nothing found");
  // A scan for the game's code looks for the process only when the file given is a game.
  const bool searchExpected = parsed.Action == locator::Request::Scan && parsed.ExeFile.empty();
  const bool searchAllowed = parsed.Action == locator::Request::Scan;
  const bool waits = parsed.WaitSeconds.has_value();
  Require(searchAllowed || searches == 0, "a search where none belongs");
  Require(waits || searches <= 1, "more than one search without a wait");
  Require(searches >= 1 || !searchExpected, "no search where one belongs");
  // --all lists every candidate, so with none it prints nothing.
  const bool nothingToList = parsed.Action == locator::Request::Scan && parsed.ListAll;
  Require(console.Text().ends_with(platform::kLineEnd) || (nothingToList && console.Text().empty()),
          "output that does not end a line", console.Text());
  return 0;
}
