/*
 * Runs the whole locator program against fakes: a FakeSystem supplies the process lookup, the
 * opening and the standard error lines, and a console records or refuses the output. RunWith ties
 * them together, and the tests compare the printed text, the exit code and the logs kept in
 * FakeSystem. A normal run looks up a name, opens the process, scans its memory and prints one
 * result line; the failure tests break a step and check that an exit code still comes back. A
 * FakeSystem must outlive the services it hands out.
 */
#include "locator/locator_run.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <system_error>
#include <vector>

#include "locator/report.h"
#include "platform/console.h"
#include "recording_console.h"
#include "tests/unit/fake_process_memory.h"

namespace {

using testing_support::FakeProcessMemory;

constexpr std::uint32_t kEmulatorId = 4321;
// Lies 0x1000 past a 64 KiB boundary, so the region's base and the address to print differ; in
// decimal it is 268439552.
constexpr std::uint64_t kRamStart = 0x10001000;

// Ends each line, the last one included, with the platform's line end, so a comparison covers the
// output to its last character.
std::string Lines(std::initializer_list<std::string_view> lines) {
  std::string text;
  for (std::string_view line : lines) text += std::string(line) + std::string(platform::kLineEnd);
  return text;
}

// Rounds the start down to 64 KiB for the region's base: 0x7F0012345000 gives 0x7F0012340000. The
// 3 MiB region then has room for 2 MiB of RAM behind an offset of at most 0xFFFF. The end marker
// takes the RAM's last 16 bytes, at start + 0x1FFFF0.
FakeProcessMemory EmulatorWithRamAt(std::uint64_t start) {
  FakeProcessMemory memory;
  const std::uint64_t base = start & ~std::uint64_t{0xFFFF};
  memory.AddRegion(base, 0x300000);
  memory.Put(start, "!StartOfMainRAM!");
  memory.Put(start + 0x1FFFF0, "!!EndOfMainRAM!!");
  return memory;
}

// Services over one emulator process; records what the program asked for.
struct FakeSystem {
  // Empty means that no such process runs: the lookup then answers 0 and opening fails.
  std::optional<FakeProcessMemory> Emulator = EmulatorWithRamAt(kRamStart);
  bool ExitCodeIsWide = true;
  std::vector<std::string> NamesLookedUp;
  std::vector<std::pair<std::uint32_t, std::uint32_t>> Opens;
  std::vector<std::string> Explained;  // the lines for standard error

  // The lambdas hold this, so they see later changes to Emulator; ExitCodeIsWide is copied here
  // and has to be set before the call.
  locator::LocatorServices Services() {
    locator::LocatorServices services;
    services.FindProcess = [this](std::string& name) -> std::uint32_t {
      NamesLookedUp.push_back(name);
      return Emulator ? kEmulatorId : 0;
    };
    services.OpenProcess = [this](std::uint32_t id,
                                  std::uint32_t access) -> platform::OpenedProcess {
      Opens.emplace_back(id, access);
      if (!Emulator) return std::make_error_code(std::errc::no_such_process);
      // The caller owns what it opens, so it gets a copy and Emulator stays usable for a further
      // run.
      return std::unique_ptr<platform::ProcessMemory>(
          std::make_unique<FakeProcessMemory>(*Emulator));
    };
    services.ExitCodeIsWide = ExitCodeIsWide;
    services.Explain = [this](std::string_view line) { Explained.emplace_back(line); };
    return services;
  }
};

struct RunOutcome {
  int ExitCode;
  std::string Output;
};

// Takes fresh services for each run, while the logs in system carry on from one run to the next.
RunOutcome RunWith(FakeSystem& system, const std::vector<std::string>& arguments) {
  testing_support::RecordingConsole console;
  const int exitCode = locator::RunLocator(console, arguments, system.Services());
  return {exitCode, console.Text()};
}

TEST(RunLocator, PrintsTheFoundAddressAndReturnsItWhereTheExitCodeCarriesIt) {
  FakeSystem system;
  const RunOutcome outcome = RunWith(system, {"pcsx.exe"});
  EXPECT_EQ(outcome.Output, Lines({"0x10001000"}));
  EXPECT_EQ(outcome.ExitCode, 0x10001000);
  EXPECT_EQ(system.NamesLookedUp, std::vector<std::string>{"pcsx.exe"});
  // Query and read access, as Windows numbers them.
  EXPECT_EQ(system.Opens,
            (std::vector<std::pair<std::uint32_t, std::uint32_t>>{{kEmulatorId, 0x410}}));
}

TEST(RunLocator, ReturnsOneForAFoundAddressWhereTheExitCodeIsNarrow) {
  FakeSystem system;
  system.ExitCodeIsWide = false;
  const RunOutcome outcome = RunWith(system, {"/0", "pcsx.exe"});
  EXPECT_EQ(outcome.Output, Lines({"268439552"}));
  EXPECT_EQ(outcome.ExitCode, 1);
}

TEST(RunLocator, ReturnsOneForAnAddressAbove32Bits) {
  if (sizeof(void*) < 8) GTEST_SKIP() << "a 32-bit build has no address above 32 bits";
  FakeSystem system;
  system.Emulator = EmulatorWithRamAt(0x7F0012345000);
  const RunOutcome outcome = RunWith(system, {"/-4"});
  EXPECT_EQ(outcome.Output, Lines({"7F0012345000h"}));
  EXPECT_EQ(outcome.ExitCode, 1);
}

TEST(RunLocator, PrintsZeroWithoutAProcess) {
  FakeSystem system;
  system.Emulator.reset();
  const RunOutcome outcome = RunWith(system, {});
  EXPECT_EQ(outcome.Output, Lines({"0x00000000"}));
  EXPECT_EQ(outcome.ExitCode, 0);
  // Without arguments the lookup still happens, with an empty name, and the result has the format
  // of /2.
  EXPECT_EQ(system.NamesLookedUp, std::vector<std::string>{""});
  EXPECT_TRUE(system.Opens.empty());
}

TEST(RunLocator, PrintsZeroWhenTheProcessCannotBeOpened) {
  FakeSystem system;
  locator::LocatorServices services = system.Services();
  services.OpenProcess = [](std::uint32_t, std::uint32_t) -> platform::OpenedProcess {
    return std::make_error_code(std::errc::permission_denied);
  };
  testing_support::RecordingConsole console;
  EXPECT_EQ(locator::RunLocator(console, {"/3"}, services), 0);
  EXPECT_EQ(console.Text(), Lines({"$00000000"}));
}

TEST(RunLocator, PrintsReadErrorsBeforeTheResult) {
  FakeSystem system;
  // Lies below the RAM's region, so the walk meets it first; a read limit of 0 makes it fail.
  system.Emulator->AddRegion(0x01000000, 0x200000);
  system.Emulator->LimitReads(0x01000000, 0);
  const RunOutcome outcome = RunWith(system, {"/-2"});
  EXPECT_EQ(outcome.Output, Lines({"Err!", "0x10001000"}));
}

TEST(RunLocator, AFailureEndsTheSearchWithWhatWasFoundSoFar) {
  FakeSystem system;
  system.Emulator->AddRegion(0x30000000, 0x200000);
  system.Emulator->Put(0x30000000, "!StartOfMainRAM!");  // a duplicate, never seen
  system.Emulator->ThrowOnReadAt(0x30000000);
  EXPECT_EQ(RunWith(system, {}).Output, Lines({"0x10001000"}));

  // Now the failure hits the RAM's own region, before its markers are seen, so nothing is left to
  // report.
  system.Emulator->ThrowOnReadAt(0x10000000);
  EXPECT_EQ(RunWith(system, {}).Output, Lines({"0x00000000"}));

  locator::LocatorServices services = system.Services();
  // An exception from the lookup itself, before a process is open, also ends in the zero line.
  services.FindProcess = [](std::string&) -> std::uint32_t { throw std::bad_alloc(); };
  testing_support::RecordingConsole console;
  EXPECT_EQ(locator::RunLocator(console, {}, services), 0);
  EXPECT_EQ(console.Text(), Lines({"0x00000000"}));
}

TEST(RunLocator, HelpAndWrongUsageEndWithoutASearch) {
  FakeSystem system;
  const RunOutcome help = RunWith(system, {"pcsx.exe", "/?"});
  EXPECT_EQ(help.ExitCode, 0);
  std::string helpText;
  for (std::string_view line : locator::HelpLines()) helpText += Lines({line});
  EXPECT_EQ(help.Output, helpText);
  // The 23 lines of the original help text and a blank line, then the long options' lines.
  EXPECT_EQ(locator::HelpLines()[22],
            "Also, result is returned as the program exit code (%errorlevel%)");
  EXPECT_EQ(locator::HelpLines()[24], locator::LongOptionHelpLines(locator::LongOptions())[0]);

  const RunOutcome wrong = RunWith(system, {"/5", "/?"});
  EXPECT_EQ(wrong.ExitCode, 0);
  EXPECT_EQ(wrong.Output, Lines({"Wrong usage. Try /? for help"}));

  // The log spans both runs, so neither the help nor the refusal of /5 came as far as a lookup.
  EXPECT_TRUE(system.NamesLookedUp.empty());
}

// Standard output that takes no text: closed, or a reader that went away.
class ClosedConsole : public testing_support::RecordingConsole {
 public:
  platform::Result<void> Write(std::string_view) override {
    ++Writes;
    return std::make_error_code(std::errc::broken_pipe);
  }
  int Writes = 0;
};

TEST(RunLocator, AClosedOutputLeavesTheExitCodeAsItIs) {
  struct ClosedCase {
    std::vector<std::string> Arguments;
    int ExpectedExitCode;
  };
  // In the first row the address still comes back as the exit code although it could not be
  // printed.
  const ClosedCase cases[] = {
      {{"pcsx.exe"}, 0x10001000},
      {{"/?"}, 0},
      {{"/5"}, 0},
  };
  for (const ClosedCase& c : cases) {
    FakeSystem system;
    ClosedConsole console;
    // No row expects -1, so a run that throws before the assignment also shows up in the exit code
    // check.
    int exitCode = -1;
    EXPECT_NO_THROW(exitCode = locator::RunLocator(console, c.Arguments, system.Services()))
        << c.Arguments[0];
    EXPECT_EQ(exitCode, c.ExpectedExitCode) << c.Arguments[0];
    EXPECT_EQ(console.Writes, 1) << c.Arguments[0];  // the first failed write ends the printing
    ASSERT_FALSE(system.Explained.empty()) << c.Arguments[0];
    EXPECT_EQ(system.Explained.back(), "standard output takes no text: " +
                                           std::make_error_code(std::errc::broken_pipe).message())
        << c.Arguments[0];
  }
}

// An output that fails in a way no step expects: the run still ends with an exit code, 0 as for
// nothing found, and standard error names the failure.
class BrokenConsole : public testing_support::RecordingConsole {
 public:
  // Throws where ClosedConsole returns an error, so the caller gets no Result to test.
  platform::Result<void> Write(std::string_view) override {
    throw std::logic_error("console broke");
  }
};

TEST(RunLocator, AnUnexpectedFailureIsNamedAndEndsWithZero) {
  // One argument leads to the search, the other to the help, so both ways of printing meet the
  // exception.
  for (const char* argument : {"pcsx.exe", "/?"}) {
    FakeSystem system;
    BrokenConsole console;
    int exitCode = -1;
    EXPECT_NO_THROW(exitCode = locator::RunLocator(console, {argument}, system.Services()))
        << argument;
    EXPECT_EQ(exitCode, 0) << argument;
    ASSERT_FALSE(system.Explained.empty()) << argument;
    EXPECT_EQ(system.Explained.back(), "unexpected failure: console broke") << argument;
  }
}

}  // namespace
