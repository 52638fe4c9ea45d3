#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <string_view>

#include "locator/marker_scan.h"
#include "platform/console.h"
#include "recording_console.h"
#include "tests/unit/fake_process_memory.h"

namespace {

using locator::FoundSlots;
using locator::kEndOfMainRam;
using locator::kStartOfMainRam;
using platform::RegionState;
using testing_support::FakeProcessMemory;
using Read = FakeProcessMemory::ReadCall;

constexpr std::string_view kStart = "!StartOfMainRAM!";
constexpr std::string_view kEnd = "!!EndOfMainRAM!!";
constexpr std::uint64_t kRam = 0x200000;
constexpr std::uint64_t kEndDistance = kRam - 16;  // from the start marker to the end marker
constexpr std::uint64_t kRegion = 0x10000000;
constexpr std::uint64_t kAllOnes64 = ~std::uint64_t{0};
constexpr std::uint64_t kAllOnes32 = 0xFFFFFFFF;

struct ScanOutcome {
  FoundSlots Slots;
  std::uint64_t Result = 0;
  std::string Output;
};

ScanOutcome Scan(FakeProcessMemory& memory) {
  testing_support::RecordingConsole console;
  ScanOutcome outcome{FoundSlots(kAllOnes64), 0, ""};
  locator::ScanMemory(memory, console, outcome.Slots);
  outcome.Result = locator::MainRamStart(outcome.Slots);
  outcome.Output = console.Text();
  return outcome;
}

std::string Line(std::string_view text) {
  return std::string(text) + std::string(platform::kLineEnd);
}

// The emulated RAM as the test program marks it, at `start`.
void PutMainRam(FakeProcessMemory& memory, std::uint64_t start) {
  memory.Put(start, kStart);
  memory.Put(start + kEndDistance, kEnd);
}

TEST(ScanMemory, FindsBothMarkersInOneRegionReadInOneGo) {
  FakeProcessMemory memory;
  memory.AddRegion(kRegion, 3 * 0x100000);
  PutMainRam(memory, kRegion + 0x1000);

  const ScanOutcome outcome = Scan(memory);
  EXPECT_EQ(outcome.Result, kRegion + 0x1000);
  EXPECT_EQ(outcome.Output, "");
  EXPECT_EQ(memory.Reads(), (std::vector<Read>{{kRegion, 3 * 0x100000}}));
}

TEST(ScanMemory, FindsTheEndMarkerInTheNextRegion) {
  FakeProcessMemory memory;
  memory.AddRegion(kRegion, kRam);
  memory.AddRegion(kRegion + kRam, kRam);
  PutMainRam(memory, kRegion + 0x80000);

  const ScanOutcome outcome = Scan(memory);
  EXPECT_EQ(outcome.Slots[kEndOfMainRam], kRegion + kRam + 0x7FFF0);
  EXPECT_EQ(outcome.Result, kRegion + 0x80000);
  EXPECT_EQ(memory.Reads(), (std::vector<Read>{{kRegion, kRam}, {kRegion + kRam, kRam}}));
}

TEST(ScanMemory, SearchesUpToTheLastWholeMarkerOfARegion) {
  FakeProcessMemory memory;
  memory.AddRegion(kRegion, kRam);
  PutMainRam(memory, kRegion);  // the end marker fills the region's last 16 bytes
  EXPECT_EQ(Scan(memory).Result, kRegion);
}

TEST(ScanMemory, AMarkerSeenTwiceGivesNoResult) {
  struct DuplicateCase {
    const char* What;
    std::uint64_t Address;
    std::string_view Marker;
    std::size_t Slot;
  };
  const DuplicateCase cases[] = {
      {"start again in the same region", kRegion + 0x2000, kStart, kStartOfMainRam},
      {"start again in another region", 0x30000000, kStart, kStartOfMainRam},
      {"start again before the first", kRegion + 0x10, kStart, kStartOfMainRam},
      {"end again in another region", 0x30000000 + 0x1000, kEnd, kEndOfMainRam},
  };
  for (const DuplicateCase& c : cases) {
    FakeProcessMemory memory;
    memory.AddRegion(kRegion, 3 * 0x100000);
    memory.AddRegion(0x30000000, kRam);
    PutMainRam(memory, kRegion + 0x1000);
    memory.Put(c.Address, c.Marker);

    const ScanOutcome outcome = Scan(memory);
    EXPECT_EQ(outcome.Slots[c.Slot], kAllOnes64) << c.What;
    EXPECT_EQ(outcome.Result, 0u) << c.What;
  }
}

TEST(ScanMemory, MarkersOnlyCountAtAddressesThatAreMultiplesOfFour) {
  FakeProcessMemory memory;
  memory.AddRegion(kRegion, 3 * 0x100000);
  PutMainRam(memory, kRegion + 0x1002);

  const ScanOutcome outcome = Scan(memory);
  EXPECT_EQ(outcome.Slots[kStartOfMainRam], 0u);
  EXPECT_EQ(outcome.Slots[kEndOfMainRam], 0u);
  EXPECT_EQ(outcome.Result, 0u);
}

TEST(ScanMemory, EndMarkerAtAnotherDistanceGivesNoResult) {
  FakeProcessMemory memory;
  memory.AddRegion(kRegion, 3 * 0x100000);
  memory.Put(kRegion + 0x1000, kStart);
  memory.Put(kRegion + 0x1000 + kEndDistance + 4, kEnd);

  const ScanOutcome outcome = Scan(memory);
  EXPECT_NE(outcome.Slots[kEndOfMainRam], 0u);
  EXPECT_EQ(outcome.Result, 0u);
}

TEST(ScanMemory, ScratchMarkersChangeNothing) {
  FakeProcessMemory memory;
  memory.AddRegion(kRegion, 3 * 0x100000);
  PutMainRam(memory, kRegion + 0x1000);
  memory.Put(kRegion + 0x100, "!StartOfScratch!");
  memory.Put(kRegion + 0x200, "!!EndOfScratch!!");

  const ScanOutcome outcome = Scan(memory);
  EXPECT_EQ(outcome.Result, kRegion + 0x1000);
  EXPECT_EQ(outcome.Slots[2], 0u);
  EXPECT_EQ(outcome.Slots[3], 0u);
}

TEST(ScanMemory, NeverReadsRegionsUnder2MiBOrNotCommitted) {
  FakeProcessMemory memory;
  memory.AddRegion(0x01000000, kRam - 0x1000);  // committed, one page short
  memory.Put(0x01000000, kStart);
  memory.AddRegion(0x02000000, 4 * 0x100000, RegionState::Reserved);
  memory.Put(0x02000000, kStart);
  memory.AddRegion(0x03000000, 4 * 0x100000, RegionState::Free);
  memory.Put(0x03000000, kStart);
  memory.AddRegion(kRegion, 3 * 0x100000);
  PutMainRam(memory, kRegion + 0x1000);

  const ScanOutcome outcome = Scan(memory);
  EXPECT_EQ(outcome.Result, kRegion + 0x1000);  // none of the other start markers was seen
  EXPECT_EQ(memory.Reads(), (std::vector<Read>{{kRegion, 3 * 0x100000}}));
}

TEST(ScanMemory, ReportsAShortReadAndPassesOverThatRegion) {
  FakeProcessMemory memory;
  memory.AddRegion(0x01000000, kRam);
  memory.Put(0x01000000, kStart);  // would make the start marker a duplicate if it were seen
  memory.LimitReads(0x01000000, kRam - 0x1000);
  memory.AddRegion(kRegion, 3 * 0x100000);
  PutMainRam(memory, kRegion + 0x1000);

  const ScanOutcome outcome = Scan(memory);
  EXPECT_EQ(outcome.Output, Line("Err!"));
  EXPECT_EQ(outcome.Result, kRegion + 0x1000);
}

TEST(ScanMemory, AFailedQueryEndsTheWalk) {
  FakeProcessMemory memory;
  memory.AddRegion(0x01000000, kRam);
  memory.Put(0x01000000, kStart);
  memory.AddRegion(kRegion, 3 * 0x100000);
  memory.Put(kRegion + kEndDistance, kEnd);  // would pair with the first start marker
  memory.Put(kRegion + 0x1000, kStart);
  memory.FailQueryAt(0x01000000 + kRam);  // the free gap after the first region

  const ScanOutcome outcome = Scan(memory);
  EXPECT_EQ(outcome.Slots[kStartOfMainRam], 0x01000000u);
  EXPECT_EQ(outcome.Slots[kEndOfMainRam], 0u);
  EXPECT_EQ(outcome.Result, 0u);
  EXPECT_EQ(memory.Reads(), (std::vector<Read>{{0x01000000, kRam}}));
}

TEST(ScanMemory, StopsAtTheHighestApplicationAddress) {
  FakeProcessMemory memory;
  memory.AddRegion(kRegion, 3 * 0x100000);
  PutMainRam(memory, kRegion + 0x1000);
  memory.AddRegion(0x30000000, kRam);
  memory.Put(0x30000000, kStart);
  memory.SetHighestApplicationAddress(0x30000000);

  EXPECT_EQ(Scan(memory).Result, kRegion + 0x1000);
  EXPECT_EQ(memory.Reads().size(), 1u);
}

TEST(ScanMemory, EndsTheWalkAtARegionThatLeadsNowhere) {
  FakeProcessMemory memory;
  memory.AddRegion(kRegion, 3 * 0x100000);
  PutMainRam(memory, kRegion + 0x1000);
  memory.AddRegion(0x30000000, kRam);
  memory.AnswerQueryAt(kRegion + 3 * 0x100000, {kRegion + 3 * 0x100000, 0, RegionState::Free, {}});

  EXPECT_EQ(Scan(memory).Result, kRegion + 0x1000);  // and does not hang
  EXPECT_EQ(memory.Reads().size(), 1u);
}

TEST(FoundSlots, MarksASecondSightingWithAllOnesOfTheAddressWidth) {
  for (const std::uint64_t width : {kAllOnes32, kAllOnes64}) {
    FoundSlots slots(width);
    slots.Record(kStartOfMainRam, 0x1000);
    EXPECT_EQ(slots[kStartOfMainRam], 0x1000u);
    slots.Record(kStartOfMainRam, 0x2000);
    EXPECT_EQ(slots[kStartOfMainRam], width);
    slots.Record(kStartOfMainRam, 0x3000);
    EXPECT_EQ(slots[kStartOfMainRam], width);
    EXPECT_EQ(slots[kEndOfMainRam], 0u);
  }
}

struct RuleCase {
  std::uint64_t Start;
  std::uint64_t End;
  std::uint64_t Width;
  std::uint64_t Expected;
};

// Slots as a scan leaves them: 0 not found, all ones found twice.
FoundSlots SlotsWith(std::uint64_t start, std::uint64_t end, std::uint64_t width) {
  FoundSlots slots(width);
  for (auto [slot, address] : {std::pair{kStartOfMainRam, start}, std::pair{kEndOfMainRam, end}}) {
    if (address == width) slots.Record(slot, 4);
    if (address != 0) slots.Record(slot, address);
  }
  return slots;
}

TEST(MainRamStart, NeedsTheEndMarkerExactlyOneRamSizeMinus16AfterTheStart) {
  const RuleCase cases[] = {
      {0x1000, 0x1000 + kEndDistance, kAllOnes64, 0x1000},
      {0x80000000, 0x801FFFF0, kAllOnes32, 0x80000000},
      {0x7F0012345000, 0x7F0012345000 + kEndDistance, kAllOnes64, 0x7F0012345000},
      {0, kEndDistance, kAllOnes64, 0},
      {0x1000, 0, kAllOnes64, 0},
      {0, 0, kAllOnes64, 0},
      {0x1000, 0x1000 + kEndDistance + 4, kAllOnes64, 0},
      {0x1000, 0x1000 + kEndDistance - 4, kAllOnes64, 0},
      {0x1000 + kEndDistance, 0x1000, kAllOnes64, 0},
      {kAllOnes64, 0x1000, kAllOnes64, 0},
      {0x1000, kAllOnes64, kAllOnes64, 0},
      {kAllOnes32, 0x1000, kAllOnes32, 0},
      // The distance is taken in the address width.
      {0xFFFFFFF0, 0x1FFFE0, kAllOnes32, 0xFFFFFFF0},
      {0xFFFFFFF0, 0x1FFFE0, kAllOnes64, 0},
  };
  for (const RuleCase& c : cases) {
    EXPECT_EQ(locator::MainRamStart(SlotsWith(c.Start, c.End, c.Width)), c.Expected)
        << std::hex << c.Start << " " << c.End << " " << c.Width;
  }
}

}  // namespace
