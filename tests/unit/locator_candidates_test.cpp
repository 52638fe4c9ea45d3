/*
 * Checks how several finds in a process are reduced to one answer: which of them show the same
 * memory, which address stands for it, and when there is no result. The finds are built by hand
 * with chosen mappings, so no real process is read. ProvablySameMemory judges pairs by their
 * mapping and, for section views, by a callback that compares contents; GroupCandidates orders the
 * finds and marks mirrors, and ResultOf and NoteOf read its groups. The marker tests do the same
 * for pairs of start and end finds that lie a fixed distance apart.
 */
#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "locator/ram_candidates.h"
#include "locator/report.h"

namespace {

using locator::Find;
using platform::MappingIdentity;
using platform::MemoryRegion;
using platform::RegionState;

// Distance from a start marker to its end marker. It is 16 bytes short of 0x200000, so an end find
// still lies inside the 2 MiB region that At builds.
constexpr std::uint64_t kEndOffset = 0x1FFFF0;

// The parameters name the inode first, but the identity takes the device first. Both are 64-bit
// numbers, so a swap would compile without a word.
MappingIdentity SharedFile(std::uint64_t inode, std::uint64_t offset, std::uint64_t device = 1) {
  return {true, device, inode, offset, false};
}
// Carries no device, inode or offset, only the last flag, so two such views cannot be matched by
// file and the contents have to decide.
MappingIdentity MappedView() {
  return {false, 0, 0, 0, true};
}

// A find at `address` in a region of 2 MiB that begins there.
Find At(std::uint64_t address, MappingIdentity mapping = {}, std::uint64_t offsetInRam = 0) {
  // For an end find, offsetInRam moves the region back to the start of the RAM: address 0x101FFFF0
  // with offset 0x1FFFF0 gives a region at 0x10000000.
  return {address - offsetInRam, address,
          MemoryRegion{address - offsetInRam, 0x200000, RegionState::Committed, mapping}};
}

// Stands in for the real comparison and gives the same answer for any two addresses.
locator::SameContents Contents(bool same) {
  return [same](std::uint64_t, std::uint64_t) { return same; };
}

TEST(ProvablySameMemory, NeedsTheSystemsWord) {
  struct SameCase {
    const char* Name;
    Find A;
    Find B;
    bool ContentsSame;
    bool Expected;
  };
  // Where the mapping must decide, the contents answer is set against the expected result: views
  // of one file match despite false, and private copies stay apart despite true.
  const SameCase cases[] = {
      {"shared views of one file at one offset", At(0x10000000, SharedFile(7, 0)),
       At(0x20000000, SharedFile(7, 0)), false, true},
      {"shared views at other offsets", At(0x10000000, SharedFile(7, 0)),
       At(0x20000000, SharedFile(7, 0x200000)), true, false},
      {"shared views of other files", At(0x10000000, SharedFile(7, 0)),
       At(0x20000000, SharedFile(8, 0)), true, false},
      {"same inode on another device", At(0x10000000, SharedFile(7, 0, 1)),
       At(0x20000000, SharedFile(7, 0, 2)), true, false},
      {"a private copy beside a view", At(0x10000000, SharedFile(7, 0)), At(0x20000000), true,
       false},
      {"two private copies that read the same", At(0x10000000), At(0x20000000), true, false},
      {"private mappings of one file at one offset", At(0x10000000, {false, 1, 7, 0, false}),
       At(0x20000000, {false, 1, 7, 0, false}), true, false},
      {"section views that read the same", At(0x10000000, MappedView()),
       At(0x20000000, MappedView()), true, true},
      {"section views that differ", At(0x10000000, MappedView()), At(0x20000000, MappedView()),
       false, false},
      {"a section view and a private copy", At(0x10000000, MappedView()), At(0x20000000), true,
       false},
  };
  for (const SameCase& c : cases) {
    EXPECT_EQ(locator::ProvablySameMemory(c.A, c.B, Contents(c.ContentsSame)), c.Expected)
        << c.Name;
  }
}

TEST(ProvablySameMemory, ComparesTheFileOffsetAtTheFind) {
  // The region of the second view begins 0x1000 bytes further into the file, and the find lies
  // 0x1000 bytes less into it: the same file byte.
  Find a = At(0x10002000, SharedFile(7, 0));
  // At puts the region's base at the find itself, so it is moved back here. The first find is then
  // 0x2000 bytes into a view from file offset 0, the second 0x1000 bytes into a view from 0x1000:
  // both are file byte 0x2000.
  a.Region.Base = 0x10000000;
  Find b = At(0x20001000, SharedFile(7, 0x1000));
  b.Region.Base = 0x20000000;
  EXPECT_TRUE(locator::ProvablySameMemory(a, b, Contents(false)));
}

TEST(GroupCandidates, MirrorsAreOneMemoryAndTheLowestViewLeads) {
  const auto groups =
      locator::GroupCandidates({At(0x30000000, SharedFile(7, 0)), At(0x10000000, SharedFile(7, 0)),
                                At(0x20000000, SharedFile(7, 0))},
                               Contents(false));
  ASSERT_EQ(groups.Candidates.size(), 3u);
  EXPECT_EQ(groups.Memories, 1u);
  EXPECT_EQ(locator::ResultOf(groups), 0x10000000u);
  // The finds went in unsorted and come out by ascending address, so the lowest view is first and
  // is nobody's mirror.
  EXPECT_FALSE(groups.Candidates[0].MirrorOf);
  EXPECT_EQ(groups.Candidates[1].MirrorOf, 0x10000000u);
  EXPECT_EQ(groups.Candidates[2].MirrorOf, 0x10000000u);
  const auto hex = [](std::uint64_t a) { return locator::FormatResult(a, 2); };
  EXPECT_EQ(locator::NoteOf(groups.Candidates[0], groups, hex), "main RAM");
  EXPECT_EQ(locator::NoteOf(groups.Candidates[2], groups, hex), "mirror of 0x10000000");
}

TEST(GroupCandidates, ACopyBesideTheViewsLeavesNoResult) {
  const auto groups = locator::GroupCandidates(
      {At(0x10000000, SharedFile(7, 0)), At(0x20000000, SharedFile(7, 0)), At(0x18000000)},
      Contents(true));
  EXPECT_EQ(groups.Memories, 2u);
  EXPECT_EQ(locator::ResultOf(groups), 0u);
  const auto hex = [](std::uint64_t a) { return locator::FormatResult(a, -2); };
  std::vector<std::string> notes;
  for (const auto& candidate : groups.Candidates) {
    notes.push_back(locator::NoteOf(candidate, groups, hex));
  }
  // The copy at 0x18000000 sorts between the two views. With two memories none can be called the
  // main RAM, so the leading view is noted as a copy too, while its mirror is still named as one.
  EXPECT_EQ(notes, (std::vector<std::string>{"copy", "copy", "mirror of 0x10000000"}));
}

TEST(MarkerResult, CollapsesMirroredMarkersOnly) {
  const MappingIdentity file = SharedFile(9, 0);
  // Starts and ends are listed in opposite order, so they must be paired by distance and not by
  // position.
  const std::vector<Find> viewStarts = {At(0x20000000, file), At(0x10000000, file)};
  const std::vector<Find> viewEnds = {At(0x10000000 + kEndOffset, file, kEndOffset),
                                      At(0x20000000 + kEndOffset, file, kEndOffset)};
  EXPECT_EQ(locator::MarkerResult(viewStarts, viewEnds, {}), 0x10000000u);

  // One start and one end, as the markers' rule always had it.
  EXPECT_EQ(locator::MarkerResult({At(0x5000)}, {At(0x5000 + kEndOffset, {}, kEndOffset)}, {}),
            0x5000u);
  // The end at another distance; a start without end; a private copy beside the views.
  EXPECT_EQ(locator::MarkerResult({At(0x5000)}, {At(0x5004 + kEndOffset, {}, kEndOffset)}, {}), 0u);
  EXPECT_EQ(locator::MarkerResult({At(0x5000)}, {}, {}), 0u);
  std::vector<Find> withCopy = viewStarts;
  // The added start has no end behind it, yet it still takes the result away: a lone start is not
  // simply ignored.
  withCopy.push_back(At(0x40000000));
  EXPECT_EQ(locator::MarkerResult(withCopy, viewEnds, {}), 0u);
}

TEST(MarkerCandidates, AreTheStartsWithAnEndBehindThem) {
  // The start at 0x900000 has no end at its distance and drops out. The other two are unrelated
  // memories and both stay, since this function lists candidates and does not choose one.
  const std::vector<Find> starts = {At(0x1000), At(0x900000), At(0x5000000)};
  const std::vector<Find> ends = {At(0x1000 + kEndOffset, {}, kEndOffset),
                                  At(0x5000000 + kEndOffset, {}, kEndOffset)};
  std::vector<std::uint64_t> addresses;
  for (const Find& find : locator::MarkerCandidates(starts, ends))
    addresses.push_back(find.Address);
  EXPECT_EQ(addresses, (std::vector<std::uint64_t>{0x1000, 0x5000000}));
}

}  // namespace
