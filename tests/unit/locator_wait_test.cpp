#include <gtest/gtest.h>

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <system_error>
#include <vector>

#include "locator/locator_run.h"
#include "locator/wait_for_ram.h"
#include "platform/console.h"
#include "recording_console.h"
#include "tests/unit/fake_process_memory.h"

namespace {

using testing_support::FakeProcessMemory;

constexpr std::uint32_t kEmulatorId = 4321;
constexpr std::uint32_t kShellId = 7;  // the last listed process while the emulator is not there
constexpr std::uint64_t kRamStart = 0x10001000;
constexpr std::uint64_t kUnreadable = 0x20000000;

std::string Lines(std::initializer_list<std::string_view> lines) {
  std::string text;
  for (std::string_view line : lines) text += std::string(line) + std::string(platform::kLineEnd);
  return text;
}

// A system whose emulator starts at a given search, on a clock that moves only with the pauses
// and the searches' own time; Ctrl+C comes at a given pause or during a given search.
struct WaitingSystem {
  int EmulatorFromSearch = 1;
  bool WithUnreadableRegion = false;
  std::uint64_t SearchMilliseconds = 0;
  std::optional<std::size_t> InterruptAtPause;  // 1 for the first pause
  std::optional<int> InterruptDuringSearch;     // 1 for the first search

  int Searches = 0;
  std::uint64_t Clock = 0;
  bool Interrupted = false;
  bool Caught = false;
  std::vector<int> Pauses;
  std::vector<std::uint32_t> Opened;
  std::vector<std::string> Explained;

  FakeProcessMemory Emulator() const {
    FakeProcessMemory memory;
    memory.AddRegion(kRamStart & ~std::uint64_t{0xFFFF}, 0x300000);
    memory.Put(kRamStart, "!StartOfMainRAM!");
    memory.Put(kRamStart + 0x1FFFF0, "!!EndOfMainRAM!!");
    if (WithUnreadableRegion) {
      memory.AddRegion(kUnreadable, 0x200000);
      memory.LimitReads(kUnreadable, 0);
    }
    return memory;
  }

  locator::LocatorServices Services() {
    locator::LocatorServices services;
    services.FindProcess = [this](std::string& name) -> std::uint32_t {
      ++Searches;
      Clock += SearchMilliseconds;
      if (InterruptDuringSearch == Searches) Interrupted = true;
      if (Searches < EmulatorFromSearch) {
        name = "sh";
        return kShellId;
      }
      name = "emu.exe";
      return kEmulatorId;
    };
    services.OpenProcess = [this](std::uint32_t id, std::uint32_t) -> platform::OpenedProcess {
      Opened.push_back(id);
      return std::unique_ptr<platform::ProcessMemory>(std::make_unique<FakeProcessMemory>(
          id == kEmulatorId ? Emulator() : FakeProcessMemory()));
    };
    services.Explain = [this](std::string_view line) { Explained.emplace_back(line); };
    services.CatchInterrupts = [this] { Caught = true; };
    services.PauseUnlessInterrupted = [this](int milliseconds) {
      if (milliseconds > 0 && !Interrupted) {
        Pauses.push_back(milliseconds);
        Clock += static_cast<std::uint64_t>(milliseconds);
        if (InterruptAtPause == Pauses.size()) Interrupted = true;
      }
      return !Interrupted;
    };
    services.MillisecondsNow = [this] { return Clock; };
    services.ExitCodeIsWide = true;
    return services;
  }
};

struct WaitOutcome {
  int ExitCode;
  std::string Output;
};

WaitOutcome RunWith(WaitingSystem& system, const std::vector<std::string>& arguments) {
  testing_support::RecordingConsole console;
  const int exitCode = locator::RunLocator(console, arguments, system.Services());
  return {exitCode, console.Text()};
}

const std::string kNotThere =
    "no running process has the executable name or process id \"emu.exe\"";
const std::string kFound = "main RAM found at 0x10001000, in the region 0x10000000-0x102FFFFF";

TEST(LocateWaiting, SearchesAgainEveryHalfSecondUntilTheEmulatorRuns) {
  WaitingSystem system;
  system.EmulatorFromSearch = 3;
  const WaitOutcome outcome = RunWith(system, {"emu.exe", "--wait"});
  EXPECT_EQ(outcome.Output, Lines({"0x10001000"}));
  EXPECT_EQ(outcome.ExitCode, 0x10001000);
  EXPECT_TRUE(system.Caught);
  EXPECT_EQ(system.Pauses, (std::vector<int>{500, 500}));
  // The process that was listed last meanwhile is never searched in the emulator's place.
  EXPECT_EQ(system.Opened, std::vector<std::uint32_t>{kEmulatorId});
  EXPECT_EQ(system.Explained,
            (std::vector<std::string>{
                kNotThere, "searching again every 0.5 s for up to 60 s; Ctrl+C ends the wait",
                kFound, "found after 1.0 s of waiting (3 searches)"}));
}

TEST(LocateWaiting, FoundAtOnceIsASingleSearch) {
  WaitingSystem system;
  const WaitOutcome outcome = RunWith(system, {"--wait=5", "emu.exe", "/0"});
  EXPECT_EQ(outcome.Output, Lines({"268439552"}));
  EXPECT_TRUE(system.Pauses.empty());
  EXPECT_EQ(system.Explained, std::vector<std::string>{kFound});
}

struct TimeUpCase {
  const char* Name;
  std::string WaitOption;
  std::uint64_t SearchMilliseconds;
  std::vector<int> ExpectedPauses;
  std::string ExpectedLastLine;
};

TEST(LocateWaiting, EndsWithNothingFoundWhenTheTimeIsUp) {
  const TimeUpCase cases[] = {
      {"searches at 0, 0.5, 1, 1.5 and 2 s",
       "--wait=2",
       0,
       {500, 500, 500, 500},
       "not found within 2 s (5 searches)"},
      {"the last pause ends at the time",
       "--wait=1",
       200,
       {500, 100},
       "not found within 1 s (3 searches)"},
      {"no pause after a search that outlasted the time",
       "--wait=1",
       1200,
       {},
       "not found within 1 s (1 search)"},
      {"no second search for a wait of 0 s", "--wait=0", 0, {}, "not found within 0 s (1 search)"},
  };
  for (const TimeUpCase& c : cases) {
    WaitingSystem system;
    system.EmulatorFromSearch = 1000;
    system.SearchMilliseconds = c.SearchMilliseconds;
    const WaitOutcome outcome = RunWith(system, {"emu.exe", c.WaitOption});
    EXPECT_EQ(outcome.Output, Lines({"0x00000000"})) << c.Name;
    EXPECT_EQ(outcome.ExitCode, 0) << c.Name;
    EXPECT_EQ(system.Pauses, c.ExpectedPauses) << c.Name;
    EXPECT_TRUE(system.Opened.empty()) << c.Name;
    ASSERT_FALSE(system.Explained.empty()) << c.Name;
    EXPECT_EQ(system.Explained.front(), kNotThere) << c.Name;
    EXPECT_EQ(system.Explained.back(), c.ExpectedLastLine) << c.Name;
  }
}

struct InterruptCase {
  const char* Name;
  std::optional<std::size_t> AtPause;
  std::optional<int> DuringSearch;
  int ExpectedSearches;
  std::string ExpectedLastLine;
};

TEST(LocateWaiting, CtrlCEndsTheWaitAtOnceWithNothingFound) {
  const InterruptCase cases[] = {
      {"during the second pause", 2, std::nullopt, 2,
       "Ctrl+C ended the wait after 1.0 s and 2 searches: nothing found"},
      {"during the first search", std::nullopt, 1, 1,
       "Ctrl+C ended the wait after 0.0 s and 1 search: nothing found"},
      // The search that found the RAM does not count once the user asked to stop.
      {"during the search that finds the RAM", std::nullopt, 3, 3,
       "Ctrl+C ended the wait after 1.0 s and 3 searches: nothing found"},
  };
  for (const InterruptCase& c : cases) {
    WaitingSystem system;
    system.EmulatorFromSearch = 3;
    system.InterruptAtPause = c.AtPause;
    system.InterruptDuringSearch = c.DuringSearch;
    const WaitOutcome outcome = RunWith(system, {"--wait", "emu.exe"});
    EXPECT_EQ(outcome.Output, Lines({"0x00000000"})) << c.Name;
    EXPECT_EQ(outcome.ExitCode, 0) << c.Name;
    EXPECT_EQ(system.Searches, c.ExpectedSearches) << c.Name;
    ASSERT_FALSE(system.Explained.empty()) << c.Name;
    EXPECT_EQ(system.Explained.back(), c.ExpectedLastLine) << c.Name;
  }
}

TEST(LocateWaiting, OnlyTheLastSearchWritesItsLines) {
  WaitingSystem system;
  system.EmulatorFromSearch = 2;
  system.WithUnreadableRegion = true;
  // The first search finds the emulator too, but its RAM only from the third search on.
  locator::LocatorServices services = system.Services();
  const auto open = services.OpenProcess;
  services.OpenProcess = [&](std::uint32_t id, std::uint32_t access) -> platform::OpenedProcess {
    platform::OpenedProcess opened = open(id, access);
    if (system.Searches < 3) {
      static_cast<FakeProcessMemory&>(**opened).Put(kRamStart, "not the marker..");
    }
    return opened;
  };
  testing_support::RecordingConsole console;
  const int exitCode = locator::RunLocator(console, {"--wait", "emu.exe", "/1"}, services);
  EXPECT_EQ(console.Text(), Lines({"Err!", "10001000"}));
  EXPECT_EQ(exitCode, 0x10001000);
  EXPECT_EQ(system.Opened.size(), 2u);
  EXPECT_EQ(system.Explained.back(), "found after 1.0 s of waiting (3 searches)");
}

TEST(LocateWaiting, ListsTheLastSearchsPlacesWithAll) {
  WaitingSystem system;
  system.EmulatorFromSearch = 2;
  const WaitOutcome outcome = RunWith(system, {"--wait=9", "--all", "emu.exe"});
  EXPECT_EQ(outcome.Output, Lines({"0x10001000\tmain RAM"}));
  EXPECT_EQ(outcome.ExitCode, 1);
}

TEST(LocateWaiting, ARunWithoutTheWaitLeavesCtrlCAlone) {
  WaitingSystem system;
  system.EmulatorFromSearch = 2;
  const WaitOutcome outcome = RunWith(system, {"emu.exe"});
  EXPECT_EQ(outcome.Output, Lines({"0x00000000"}));
  EXPECT_FALSE(system.Caught);
  EXPECT_TRUE(system.Pauses.empty());
  // A single search still takes the last listed process when no process has the name.
  EXPECT_EQ(system.Opened, std::vector<std::uint32_t>{kShellId});
}

}  // namespace
