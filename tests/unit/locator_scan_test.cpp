/*
 * Checks the walk over a process's memory regions and the searches that ride on it. A test builds
 * a FakeProcessMemory from regions, markers and faults, runs the walk and compares what was found,
 * what was printed or which reads were made. For markers, Scan covers the path: the walk fills the
 * slots, and MainRamStart turns the start and end slots into one address or 0. CodeSearch goes
 * through the same walk with a window of code instead of markers. The fake has to be set up before
 * the scan, since its regions, limits and untouched ranges shape the walk.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <string>
#include <string_view>
#include <vector>

#include "locator/code_search.h"
#include "locator/marker_scan.h"
#include "locator/piece_reader.h"
#include "platform/console.h"
#include "recording_console.h"
#include "tests/unit/cd_image_builder.h"
#include "tests/unit/fake_process_memory.h"
#include "tests/unit/marker_slots.h"

namespace {

using locator::kEndOfMainRam;
using locator::kPieceSize;
using testing_support::FoundSlots;
constexpr std::uint64_t kOverlap = locator::kPieceOverlap;
using locator::kStartOfMainRam;
using platform::RegionState;
using testing_support::FakeProcessMemory;
using Read = FakeProcessMemory::ReadCall;

// Both markers are 16 bytes long, which the distances below rely on.
constexpr std::string_view kStart = "!StartOfMainRAM!";
constexpr std::string_view kEnd = "!!EndOfMainRAM!!";
// Size of the emulated RAM, 2 MiB, and also the smallest region the walk reads.
constexpr std::uint64_t kRam = 0x200000;
constexpr std::uint64_t kEndDistance = kRam - 16;  // from the start marker to the end marker
constexpr std::uint64_t kRegion = 0x10000000;
// Besides giving the address width, all ones is what a slot holds after a second sighting.
constexpr std::uint64_t kAllOnes64 = ~std::uint64_t{0};
constexpr std::uint64_t kAllOnes32 = 0xFFFFFFFF;

struct ScanOutcome {
  FoundSlots Slots;
  std::uint64_t Result = 0;
  std::string Output;
};

// Takes the memory by reference, so the calling test can look at its read log afterwards. The
// slots work in 64-bit width here whatever the build.
ScanOutcome Scan(FakeProcessMemory& memory) {
  testing_support::RecordingConsole console;
  ScanOutcome outcome{FoundSlots(kAllOnes64), 0, ""};
  testing_support::ScanForMarkers(memory, console, outcome.Slots);
  outcome.Result = testing_support::MainRamStart(outcome.Slots);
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
  // The end marker falls at 0x80000 + 0x1FFFF0 = 0x27FFF0 from the first base, so 0x7FFF0 into the
  // second region. The slots keep the start marker while the walk moves on.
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
  // Each row adds one marker to a RAM that is complete on its own. In the third row the added
  // marker at +0x10 comes first, which makes the RAM's own start marker at +0x1000 the second
  // sighting.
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
  // 0x1002 leaves 2 when divided by 4, and so does the end marker's offset 0x200FF2, so both are
  // passed over although their distance is right.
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
  // Four bytes too far, but still on a multiple of 4, so the marker is recorded and it is the
  // distance that rejects the pair.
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
  // The marker at the region's first byte lies within the 0x1FF000 readable bytes, yet it does not
  // count: a region is taken whole or not at all.
  memory.LimitReads(0x01000000, kRam - 0x1000);
  memory.AddRegion(kRegion, 3 * 0x100000);
  PutMainRam(memory, kRegion + 0x1000);

  const ScanOutcome outcome = Scan(memory);
  EXPECT_EQ(outcome.Output, Line("Err!"));
  EXPECT_EQ(outcome.Result, kRegion + 0x1000);
}

// An output that takes no "Err!" line ends the walk there with the output's error.
TEST(ScanMemory, AnOutputThatTakesNoErrLineEndsTheWalk) {
  class ClosedConsole : public testing_support::RecordingConsole {
   public:
    platform::Result<void> Write(std::string_view) override {
      return std::make_error_code(std::errc::broken_pipe);
    }
  };
  FakeProcessMemory memory;
  memory.AddRegion(0x01000000, kRam);
  memory.LimitReads(0x01000000, kRam - 0x1000);
  memory.AddRegion(kRegion, 3 * 0x100000);
  PutMainRam(memory, kRegion + 0x1000);
  ClosedConsole console;
  FoundSlots slots(kAllOnes64);
  testing_support::SlotSearch search(slots);
  EXPECT_EQ(locator::ScanMemory(memory, console, search).Error(), std::errc::broken_pipe);
  EXPECT_EQ(testing_support::MainRamStart(slots), 0u);
  EXPECT_EQ(memory.Reads(), (std::vector<Read>{{0x01000000, kRam}}));  // never the next region
}

TEST(ScanMemory, AFailedQueryEndsTheWalk) {
  FakeProcessMemory memory;
  memory.AddRegion(0x01000000, kRam);
  memory.Put(0x01000000, kStart);
  memory.AddRegion(kRegion, 3 * 0x100000);
  memory.Put(kRegion + kEndDistance, kEnd);  // would pair with the first start marker
  memory.Put(kRegion + 0x1000, kStart);
  // The query fails at 0x01200000, right behind the first region. The walk stops there but keeps
  // what it has found, so the start slot holds 0x01000000.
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
  // The second region begins exactly at the limit and is left out; had it been read, its start
  // marker would be a second sighting.
  memory.SetHighestApplicationAddress(0x30000000);

  EXPECT_EQ(Scan(memory).Result, kRegion + 0x1000);
  EXPECT_EQ(memory.Reads().size(), 1u);
}

TEST(ScanMemory, EndsTheWalkAtARegionThatLeadsNowhere) {
  FakeProcessMemory memory;
  memory.AddRegion(kRegion, 3 * 0x100000);
  PutMainRam(memory, kRegion + 0x1000);
  memory.AddRegion(0x30000000, kRam);
  // A region of size 0 gives no next address, because base plus size is the same address again.
  // The walk ends here, so the region at 0x30000000 is not read.
  memory.AnswerQueryAt(kRegion + 3 * 0x100000, {kRegion + 3 * 0x100000, 0, RegionState::Free, {}});

  EXPECT_EQ(Scan(memory).Result, kRegion + 0x1000);  // and does not hang
  EXPECT_EQ(memory.Reads().size(), 1u);
}

// Every place in `bytes` where the whole marker begins at a multiple of 4, in address order.
void RecordAlignedMatches(std::string_view bytes, std::uint64_t base, std::string_view marker,
                          std::size_t slot, FoundSlots& slots) {
  for (std::size_t at = bytes.find(marker); at != std::string_view::npos;
       at = bytes.find(marker, at + 1)) {
    // Tests the offset, which agrees with testing the address as long as the base is a multiple of
    // 4, as the bases used here are.
    if (at % 4 == 0) slots.Record(slot, base + at);
  }
}

// The whole-buffer search, as plain as it can be: every region of at least 2 MiB that reads in
// full, at every offset that is a multiple of 4 and leaves room for a marker.
FoundSlots SearchedWhole(FakeProcessMemory& memory, const std::vector<std::uint64_t>& bases) {
  FoundSlots slots(kAllOnes64);
  for (const std::uint64_t base : bases) {
    const std::size_t size = memory.Bytes(base).size();
    // One buffer for every call: its pages are touched once, not once per region.
    static std::vector<char> copy;
    // The buffer grows but does not shrink, so the view below is cut to this region's size and
    // leaves out bytes of a larger one.
    if (copy.size() < size) copy.resize(size);
    // A region that is too small or reads short adds nothing, the same rule the walk keeps.
    if (size < kRam || !memory.Read(base, copy.data(), size).MovedAll(size)) continue;
    const std::string_view read(copy.data(), size);
    RecordAlignedMatches(read, base, kStart, kStartOfMainRam, slots);
    RecordAlignedMatches(read, base, kEnd, kEndOfMainRam, slots);
  }
  return slots;
}

// Takes the expected slots from SearchedWhole, which knows no pieces, so a row gives just the
// layout and the expected output. A difference means that cutting a region into pieces lost,
// doubled or wrongly kept a marker.
TEST(ScanMemory, PieceByPieceFindsWhatTheWholeBufferSearchFinds) {
  struct Placed {
    std::uint64_t Address;
    std::string_view Marker;
  };
  struct PieceCase {
    const char* What;
    std::uint64_t Size;  // of the region at kRegion; a second region of 2 MiB follows at kOther
    std::vector<Placed> Markers;
    std::uint64_t Readable;  // of the region at kRegion
    std::string Output;
  };
  constexpr std::uint64_t kOther = 0x40000000;
  constexpr std::uint64_t kBig = 3 * kPieceSize + 0x3000;
  const std::uint64_t border = kRegion + kPieceSize;  // between the first two pieces
  // A marker at border - 4 has 4 bytes in the first piece and 12 in the second. A size of
  // kPieceSize + 0x1007 leaves 3 when divided by 4, so the last aligned place for 16 bytes is size
  // - 19, ending 3 bytes before the region does. In the row with a short last piece, both markers
  // in the first piece can be read and still must not count, which leaves kOther + 0x10 as the one
  // start marker.
  const PieceCase cases[] = {
      {"start marker straddles the border by 12 bytes",
       kBig,
       {{border - 4, kStart}, {border - 4 + kEndDistance, kEnd}},
       kBig,
       ""},
      {"start marker straddles the border by 4 bytes",
       kBig,
       {{border - 12, kStart}, {border - 12 + kEndDistance, kEnd}},
       kBig,
       ""},
      {"end marker straddles the border",
       kBig,
       {{border - 8 - kEndDistance, kStart}, {border - 8, kEnd}},
       kBig,
       ""},
      {"markers side by side on the border",
       kBig,
       {{border - 16, kStart}, {border, kStart}},
       kBig,
       ""},
      {"end marker at the last aligned offset of a region of several pieces",
       kBig,
       {{kRegion + kBig - 16 - kEndDistance, kStart}, {kRegion + kBig - 16, kEnd}},
       kBig,
       ""},
      {"region size not a multiple of 4: the last whole marker",
       kPieceSize + 0x1007,
       {{kRegion + kPieceSize + 0x1007 - 19 - kEndDistance, kStart},
        {kRegion + kPieceSize + 0x1007 - 19, kEnd}},
       kPieceSize + 0x1007,
       ""},
      {"start marker twice, in the first and the last piece",
       kBig,
       {{kRegion + 0x100, kStart}, {kRegion + 3 * kPieceSize + 0x100, kStart}},
       kBig,
       ""},
      {"end marker in one region, again in the next",
       kBig,
       {{kRegion + 0x2000, kEnd}, {kOther + 0x2000, kEnd}},
       kBig,
       ""},
      {"a short read in the last piece: nothing of the region counts",
       kBig,
       {{kRegion + 0x1000, kStart},
        {kRegion + 0x1000 + kEndDistance, kEnd},
        {kOther + 0x10, kStart}},
       3 * kPieceSize + 0x1000,
       Line("Err!")},
      {"a short read in the middle of a piece",
       kBig,
       {{kRegion + 0x1000, kStart}, {kOther, kStart}, {kOther + kEndDistance, kEnd}},
       kPieceSize + kPieceSize / 2,
       Line("Err!")},
  };
  for (const PieceCase& c : cases) {
    SCOPED_TRACE(c.What);
    FakeProcessMemory memory;
    memory.AddRegion(kRegion, c.Size);
    memory.AddRegion(kOther, kRam);
    for (const Placed& placed : c.Markers) memory.Put(placed.Address, placed.Marker);
    memory.LimitReads(kRegion, c.Readable);

    const FoundSlots whole = SearchedWhole(memory, {kRegion, kOther});
    const ScanOutcome outcome = Scan(memory);
    EXPECT_EQ(outcome.Slots[kStartOfMainRam], whole[kStartOfMainRam]);
    EXPECT_EQ(outcome.Slots[kEndOfMainRam], whole[kEndOfMainRam]);
    EXPECT_EQ(outcome.Result, testing_support::MainRamStart(whole));
    EXPECT_EQ(outcome.Output, c.Output);
  }
}

TEST(ScanMemory, FindsTheMainRamWhereAPieceBorderCutsAMarker) {
  FakeProcessMemory memory;
  memory.AddRegion(kRegion, 2 * kPieceSize);
  // Puts 8 bytes of the start marker on each side of the border; the expected address is written
  // out instead of coming from the reference search.
  PutMainRam(memory, kRegion + kPieceSize - 8);
  EXPECT_EQ(Scan(memory).Result, kRegion + kPieceSize - 8);
}

// The overlap lets a window of the game's code (32 bytes) straddle a border, and so a marker.
TEST(ScanMemory, ReadsALargeRegionInPiecesThatOverlapBy28Bytes) {
  // A window that starts at the last multiple of 4 before a border has 32 - 4 = 28 bytes behind
  // it, so this overlap is the least that holds it whole.
  static_assert(kOverlap == 28);
  constexpr std::uint64_t kSize = 2 * kPieceSize + 0x1000;
  FakeProcessMemory memory;
  memory.AddRegion(kRegion, kSize);
  Scan(memory);
  // The third read stops at the region's end, so it gets no overlap.
  EXPECT_EQ(memory.Reads(), (std::vector<Read>{{kRegion, kPieceSize + kOverlap},
                                               {kRegion + kPieceSize, kPieceSize + kOverlap},
                                               {kRegion + 2 * kPieceSize, 0x1000}}));
}

TEST(ScanMemory, StopsReadingARegionAtItsFirstShortPiece) {
  FakeProcessMemory memory;
  memory.AddRegion(kRegion, 4 * kPieceSize);
  // Half a piece can be read, so the first read already comes up short; the other three pieces are
  // not tried, and one line is printed, not four.
  memory.LimitReads(kRegion, kPieceSize / 2);
  memory.AddRegion(0x40000000, kRam);
  PutMainRam(memory, 0x40000000);

  const ScanOutcome outcome = Scan(memory);
  EXPECT_EQ(outcome.Output, Line("Err!"));
  EXPECT_EQ(outcome.Result, 0x40000000u);  // the walk went on with the next region
  EXPECT_EQ(memory.Reads(),
            (std::vector<Read>{{kRegion, kPieceSize + kOverlap}, {0x40000000, kRam}}));
}

TEST(ScanMemory, ReadsOnlyWhatTheProcessTouched) {
  FakeProcessMemory memory;
  memory.AddRegion(kRegion, 3 * kPieceSize);
  // Untouched up to 8 bytes into the second piece, and again from the middle of the second piece
  // up to a page into the third; the RAM lies behind.
  memory.MarkNeverTouched(kRegion, kRegion + kPieceSize + 8);
  memory.MarkNeverTouched(kRegion + kPieceSize + kPieceSize / 2, kRegion + 2 * kPieceSize + 0x1000);
  PutMainRam(memory, kRegion + 2 * kPieceSize + 0x1000);

  EXPECT_EQ(Scan(memory).Result, kRegion + 2 * kPieceSize + 0x1000);
  // The first piece with its overlap reaches 28 bytes past the border, of which the first 8 are
  // untouched, so 20 are read. The second piece also starts 8 bytes in and stops where untouched
  // memory begins, kPieceSize / 2 - 8 bytes later. The third skips its first page and has no
  // overlap, as the region ends there.
  EXPECT_EQ(memory.Reads(),
            (std::vector<Read>{{kRegion + kPieceSize + 8, kOverlap - 8},
                               {kRegion + kPieceSize + 8, kPieceSize / 2 - 8},
                               {kRegion + 2 * kPieceSize + 0x1000, kPieceSize - 0x1000}}));
}

TEST(ScanMemory, FindsAMarkerThatEndsWhereUntouchedMemoryBegins) {
  FakeProcessMemory memory;
  memory.AddRegion(kRegion, 2 * kPieceSize);
  PutMainRam(memory, kRegion + kPieceSize - 0x1FFFF0 - 8);  // the end marker straddles the border
  // The end marker ends 8 bytes past the border, exactly where this untouched range begins, so a
  // read cut at that point still holds it whole.
  memory.MarkNeverTouched(kRegion + kPieceSize + 8, kRegion + 2 * kPieceSize);
  memory.MarkNeverTouched(kRegion, kRegion + 0x1000);
  EXPECT_EQ(Scan(memory).Result, kRegion + kPieceSize - 0x1FFFF0 - 8);
}

TEST(ScanMemory, TakesOneMapForTheWholeWalk) {
  FakeProcessMemory memory;
  // Thousands of small regions with gaps and reserved ones among them, then the RAM's region.
  std::uint64_t address = 0x10000;
  // All 5000 regions are one 4 KiB page, too small to be read. Each third one is reserved, and
  // each seventh is followed by a gap of 0x3000 - 0x1000 = 0x2000 bytes.
  for (std::uint64_t i = 0; i < 5000; ++i) {
    memory.AddRegion(address, 0x1000, i % 3 == 0 ? RegionState::Reserved : RegionState::Committed);
    address += i % 7 == 0 ? 0x3000u : 0x1000u;
  }
  memory.AddRegion(address, kRam);
  PutMainRam(memory, address);
  memory.AddRegion(address + kRam + 0x1000, 0x1000);

  EXPECT_EQ(Scan(memory).Result, address);
  EXPECT_EQ(memory.MapsTaken(), 1);
  EXPECT_EQ(memory.Reads(), (std::vector<Read>{{address, kRam}}));
}

// The code search shares the walk: a window of the game's code may straddle a piece border by up
// to 28 bytes, and its finds follow the region rule too.
TEST(ScanMemory, CodeSearchFindsWindowsAcrossBordersAndOnlyInWholeRegions) {
  locator::PsxExecutable executable{0x80010000, testing_support::DistinctText(0x100)};
  // A view into the executable's own bytes, valid while executable lives and its text stays
  // unchanged; 32 bytes make one window.
  const std::string_view text(reinterpret_cast<const char*>(executable.Text.data()), 32);
  const std::uint64_t border = kRegion + kPieceSize;
  struct CodeCase {
    const char* What;
    std::uint64_t WindowAt;
    std::uint64_t Readable;  // of the region
    std::size_t Finds;
    std::string Output;
  };
  // A window at border - 4 has 28 bytes behind the border, the full overlap. One at border - 30 is
  // 2 bytes off a multiple of 4 and gives no find. In the last row the window lies in the first
  // piece, which reads in full, but the short read in the second piece drops it.
  const CodeCase cases[] = {
      {"straddles the border by 28 bytes", border - 4, 2 * kPieceSize, 1, ""},
      {"straddles the border by 16 bytes", border - 16, 2 * kPieceSize, 1, ""},
      {"straddles the border by 4 bytes", border - 28, 2 * kPieceSize, 1, ""},
      {"ends at the border", border - 32, 2 * kPieceSize, 1, ""},
      {"at the last aligned offset of the region", kRegion + 2 * kPieceSize - 32, 2 * kPieceSize, 1,
       ""},
      {"not at a multiple of 4", border - 30, 2 * kPieceSize, 0, ""},
      {"before a short read later in the region", kRegion + 0x1000, kPieceSize + kPieceSize / 2, 0,
       Line("Err!")},
  };
  for (const CodeCase& c : cases) {
    SCOPED_TRACE(c.What);
    FakeProcessMemory memory;
    memory.AddRegion(kRegion, 2 * kPieceSize);
    memory.Put(c.WindowAt, text);
    memory.LimitReads(kRegion, c.Readable);
    locator::CodeSearch search(executable, {0}, kAllOnes64);
    testing_support::RecordingConsole console;
    // A short read still counts as success here: the walk reports it on the console and goes on.
    ASSERT_TRUE(locator::ScanMemory(memory, console, search));
    ASSERT_EQ(search.Finds().size(), c.Finds);
    if (c.Finds == 1) {
      EXPECT_EQ(search.Finds()[0].Address, c.WindowAt);
      // The text loads at 0x80010000, which is 0x10000 bytes into a RAM that starts at 0x80000000,
      // so the RAM starts that far before the window.
      EXPECT_EQ(search.Finds()[0].RamStart, c.WindowAt - 0x10000);
    }
    EXPECT_EQ(console.Text(), c.Output);
  }
}

TEST(FoundSlots, MarksASecondSightingWithAllOnesOfTheAddressWidth) {
  for (const std::uint64_t width : {kAllOnes32, kAllOnes64}) {
    FoundSlots slots(width);
    slots.Record(kStartOfMainRam, 0x1000);
    EXPECT_EQ(slots[kStartOfMainRam], 0x1000u);
    slots.Record(kStartOfMainRam, 0x2000);
    EXPECT_EQ(slots[kStartOfMainRam], width);
    // A third sighting must leave the mark in place and not start over with an address.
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
    // All ones stands for a marker seen twice, so a first sighting at 4 goes in ahead and the next
    // Record becomes the second. An address of 0 is not recorded at all, which leaves the slot as
    // not found.
    if (address == width) slots.Record(slot, 4);
    if (address != 0) slots.Record(slot, address);
  }
  return slots;
}

TEST(MainRamStart, NeedsTheEndMarkerExactlyOneRamSizeMinus16AfterTheStart) {
  // A start of 0 fails even at the right distance, since it means not found, and all ones on
  // either side means found twice. In the last two rows 0xFFFFFFF0 + 0x1FFFF0 = 0x1001FFFE0; cut
  // to 32 bits that is 0x1FFFE0 and matches, while in 64 bits the end lies below the start and the
  // pair is rejected.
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
    EXPECT_EQ(testing_support::MainRamStart(SlotsWith(c.Start, c.End, c.Width)), c.Expected)
        << std::hex << c.Start << " " << c.End << " " << c.Width;
  }
}

}  // namespace
