/*
 * Checks the functions that read the text of Linux's /proc files and those that answer questions
 * about memory from the parsed mappings. The parsers get literal text and must refuse a malformed
 * line rather than return part of it. The mapping functions get short, address-ordered tables, so
 * region bounds, gaps and the top of the 64-bit range can be worked out by hand; no running
 * process is needed.
 */
#include "platform/linux/proc_files.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace {

using platform::MemoryRegion;
using platform::ProcMapping;
using platform::RegionState;

// Fields 3 to 21 of a stat line, then the start time and a few more fields.
const std::string kFieldsBeforeStart = " S 1 2 3 4 5 6 7 8 9 10 11 12 13 14 15 16 17 18 ";

// The command lies between the first opening and the last closing parenthesis, as a name may hold
// both signs and spaces. Fields are counted from behind it: the constant above fills 3 to 21, so
// the number after it is field 22, the start time.
TEST(ParseProcStat, TakesTheCommandAndStartTimeBehindTheLastParenthesis) {
  struct Case {
    std::string Text;
    std::optional<std::string> Command;  // nullopt: the line is refused
    std::uint64_t StartTime;
  };
  const Case cases[] = {
      {"42 (bash)" + kFieldsBeforeStart + "987654 19 20\n", "bash", 987654},
      {"42 (a b)" + kFieldsBeforeStart + "5 19", "a b", 5},
      // A name with parentheses and numbers of its own must not shift the fields.
      {"42 (x) 1 2 (y)" + kFieldsBeforeStart + "77 19 20", "x) 1 2 (y", 77},
      {"42 ()" + kFieldsBeforeStart + "3\n", "", 3},
      {"42 (bash)" + kFieldsBeforeStart, std::nullopt, 0},          // too few fields
      {"42 (bash)" + kFieldsBeforeStart + "12x", std::nullopt, 0},  // not a number
      {"42 bash" + kFieldsBeforeStart + "5", std::nullopt, 0},      // no parentheses
      {"", std::nullopt, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.Text);
    const std::optional<platform::ProcStat> stat = platform::ParseProcStat(c.Text);
    ASSERT_EQ(stat.has_value(), c.Command.has_value());
    // A refused line has no fields to compare; the assertion above has already matched the refusal
    // with the table.
    if (!stat) continue;
    EXPECT_EQ(stat->Command, *c.Command);
    EXPECT_EQ(stat->StartTime, c.StartTime);
  }
}

TEST(ParseProcMaps, ReadsRangesAndReadPermission) {
  const std::string text =
      "00400000-00452000 r-xp 00000000 08:02 173521      /usr/bin/dbus-daemon\n"
      "7f0000000000-7f0000001000 ---p 00000000 00:00 0 \n"
      "7ffd1e3c5000-7ffd1e3e6000 rw-p 00000000 00:00 0                          [stack]\n"
      "ffffffffff600000-ffffffffff601000 --xp 00000000 00:00 0                  [vsyscall]\n";
  const std::optional<std::vector<ProcMapping>> mappings = platform::ParseProcMaps(text);
  ASSERT_TRUE(mappings.has_value());
  ASSERT_EQ(mappings->size(), 4u);
  EXPECT_EQ((*mappings)[0].Start, 0x400000u);
  EXPECT_EQ((*mappings)[0].End, 0x452000u);
  EXPECT_TRUE((*mappings)[0].Readable);
  EXPECT_FALSE((*mappings)[0].Writable);
  EXPECT_TRUE((*mappings)[0].Executable);
  EXPECT_FALSE((*mappings)[1].Readable);
  EXPECT_FALSE((*mappings)[1].Writable);
  EXPECT_FALSE((*mappings)[1].Executable);
  EXPECT_TRUE((*mappings)[2].Writable);
  EXPECT_EQ((*mappings)[2].Start, 0x7ffd1e3c5000u);
  // This address needs all 64 bits, so parsing it as a signed number would fail or change it.
  EXPECT_EQ((*mappings)[3].End, 0xffffffffff601000u);
  EXPECT_FALSE((*mappings)[3].Readable);

  // Empty text is a valid list of no mappings. The lines below are refused for missing fields, a
  // device without a colon, an inode that is no number, three permission letters instead of four,
  // a range without an end, a digit that is not hexadecimal, and an end below its start.
  EXPECT_EQ(platform::ParseProcMaps("")->size(), 0u);
  EXPECT_FALSE(platform::ParseProcMaps("00400000-00452000 r-xp\n").has_value());
  EXPECT_FALSE(platform::ParseProcMaps("00400000-00452000 r-xp 0 0802 7\n").has_value());
  EXPECT_FALSE(platform::ParseProcMaps("00400000-00452000 r-xp 0 08:02 x7\n").has_value());
  EXPECT_FALSE(platform::ParseProcMaps("00400000-00452000 r-x 0 08:02 7\n").has_value());
  EXPECT_FALSE(platform::ParseProcMaps("00400000 r-xp 0 0:0 0\n").has_value());
  EXPECT_FALSE(platform::ParseProcMaps("0040zz00-00452000 r-xp 0 0:0 0\n").has_value());
  EXPECT_FALSE(platform::ParseProcMaps("00500000-00400000 r-xp 0 0:0 0\n").has_value());
}

// What tells two views of the same memory apart: shared or private, and the file, its device and
// the offset in it; anonymous memory has no file.
TEST(ParseProcMaps, ReadsWhatEachMappingShows) {
  const std::string text =
      "7f1000000000-7f1000400000 rw-s 00200000 00:01 2049       /memfd:ram (deleted)\n"
      "7f1000400000-7f1000800000 rw-s 00200000 00:01 2049       /memfd:ram (deleted)\n"
      "7f1000800000-7f1000900000 r--p 0001f000 fd:1a 1234567890 /usr/lib/libc.so.6\n"
      "7f1000900000-7f1000a00000 rw-p 00000000 00:00 0 \n"
      "7f1000a00000-7f1000b00000 rw-p 00000000 00:00 0          [heap]\n"
      "7f1000b00000-7f1000c00000 rw-s 00000000 00:05 7          /dev/zero (deleted)\n";
  const std::optional<std::vector<ProcMapping>> mappings = platform::ParseProcMaps(text);
  ASSERT_TRUE(mappings.has_value());
  ASSERT_EQ(mappings->size(), 6u);
  struct Expected {
    bool Shared;
    std::uint64_t Offset;
    std::uint64_t Device;
    std::uint64_t Inode;
    bool PrivateAnonymous;
  };
  // Device holds the major number in the upper 32 bits and the minor in the lower: fd:1a gives
  // 0xfd'0000'001a. The first two rows agree in device, inode and offset although their addresses
  // differ, which marks them as two views of one memory. The shared /dev/zero mapping has an inode
  // and does not count as private anonymous.
  const Expected expected[] = {
      {true, 0x200000, 0x1, 2049, false},
      {true, 0x200000, 0x1, 2049, false},
      {false, 0x1f000, 0xfd'0000'001a, 1234567890, false},
      {false, 0, 0, 0, true},
      {false, 0, 0, 0, true},
      {true, 0, 0x5, 7, false},
  };
  for (std::size_t i = 0; i < mappings->size(); ++i) {
    SCOPED_TRACE(i);
    const ProcMapping& mapping = (*mappings)[i];
    EXPECT_EQ(mapping.Shared, expected[i].Shared);
    EXPECT_EQ(mapping.Offset, expected[i].Offset);
    EXPECT_EQ(mapping.Device, expected[i].Device);
    EXPECT_EQ(mapping.Inode, expected[i].Inode);
    // The region of the mapping shows the same.
    const MemoryRegion region = platform::RegionAt(*mappings, mapping.Start + 0x10);
    // The address asked for lies 0x10 inside the mapping, yet the region begins at the mapping's
    // start.
    EXPECT_EQ(region.Base, mapping.Start);
    EXPECT_EQ(region.Mapping.Shared, expected[i].Shared);
    EXPECT_EQ(region.Mapping.Offset, expected[i].Offset);
    EXPECT_EQ(region.Mapping.Device, expected[i].Device);
    EXPECT_EQ(region.Mapping.Inode, expected[i].Inode);
    EXPECT_EQ(platform::IsPrivateAnonymous(region.Mapping), expected[i].PrivateAnonymous);
  }
}

TEST(RegionAt, MapsMappingsAndGapsToRegions) {
  const std::vector<ProcMapping> mappings = {
      {0x10000, 0x20000, true},
      {0x20000, 0x30000, false},
      {0x50000, 0x60000, true},
  };
  struct Case {
    std::uint64_t Address;
    MemoryRegion Expected;
  };
  // In a mapping, the region is the whole mapping, and an unreadable one counts as Reserved. In a
  // gap, it begins at the address asked for and runs to the next mapping: 0x8000 gives 0x8000
  // bytes up to 0x10000. Ends are exclusive, so 0x20000 belongs to the second mapping. Behind the
  // last one it runs to the top: 2^64 - 0x60000 = 0xfffffffffffa0000.
  const Case cases[] = {
      {0x0, {0x0, 0x10000, RegionState::Free, {}}},
      {0x8000, {0x8000, 0x8000, RegionState::Free, {}}},
      {0x10000, {0x10000, 0x10000, RegionState::Committed, {}}},
      {0x1ffff, {0x10000, 0x10000, RegionState::Committed, {}}},
      {0x20000, {0x20000, 0x10000, RegionState::Reserved, {}}},
      {0x30000, {0x30000, 0x20000, RegionState::Free, {}}},
      {0x5abcd, {0x50000, 0x10000, RegionState::Committed, {}}},
      {0x60000, {0x60000, 0xfffffffffffa0000, RegionState::Free, {}}},
      {0xffffffffffffffff, {0xffffffffffffffff, 1, RegionState::Free, {}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.Address);
    const MemoryRegion region = platform::RegionAt(mappings, c.Address);
    EXPECT_EQ(region.Base, c.Expected.Base);
    EXPECT_EQ(region.Size, c.Expected.Size);
    EXPECT_EQ(region.State, c.Expected.State);
  }
  // With no mappings at all everything is free.
  EXPECT_EQ(platform::RegionAt({}, 0).State, RegionState::Free);
}

TEST(UntouchedPages, JoinsPagesNeitherPresentNorSwappedAndCutsThemToTheRange) {
  using platform::AddressRange;
  constexpr std::uint64_t kPresent = std::uint64_t{1} << 63;
  constexpr std::uint64_t kSwapped = std::uint64_t{1} << 62;
  constexpr std::uint64_t kSoftDirty = std::uint64_t{1} << 55;  // other bits do not count
  // One entry for each page of 0x1000 bytes from 0x10000 on. Entry 2 is present and entry 3
  // swapped, which rules out 0x12000 to 0x13fff; the soft-dirty page 5 still counts as untouched
  // and joins its neighbours 4 and 6.
  const std::vector<std::uint64_t> entries = {0, 0, kPresent | 0x1234, kSwapped, 0, kSoftDirty, 0};
  struct Case {
    std::uint64_t Start;
    std::uint64_t End;
    std::vector<AddressRange> Expected;
  };
  // Results are cut to the byte, not to whole pages: 0x12fff to 0x14001 starts on the last byte of
  // a present page and reaches one byte into page 4, so a single byte remains. A range of touched
  // pages gives an empty list.
  const Case cases[] = {
      {0x10000, 0x17000, {{0x10000, 0x12000}, {0x14000, 0x17000}}},
      {0x10800, 0x16800, {{0x10800, 0x12000}, {0x14000, 0x16800}}},
      {0x12000, 0x14000, {}},
      {0x12fff, 0x14001, {{0x14000, 0x14001}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << std::hex << c.Start << "-" << c.End);
    EXPECT_EQ(platform::UntouchedPages(entries, 0x10000, 0x1000, c.Start, c.End), c.Expected);
  }
}

TEST(UsableLength, CountsAdjoiningMappingsThatAllowTheUse) {
  using platform::MemoryUse;
  // The three flags are readable, writable and executable, in that order.
  const std::vector<ProcMapping> mappings = {
      {0x1000, 0x2000, true, true, false},    // rw-
      {0x2000, 0x3000, true, false, true},    // r-x
      {0x3000, 0x4000, true, false, false},   // r--
      {0x4000, 0x5000, false, false, false},  // ---
      {0x6000, 0x7000, true, true, false},    // rw-, behind a gap
  };
  struct Case {
    std::uint64_t Address;
    MemoryUse Use;
    std::uint64_t Expected;
  };
  // The length runs from the address itself to the first mapping that does not allow the use, or
  // to a gap: reading from 0x1800 stops at 0x4000 and gives 0x2800. For writing, an executable
  // mapping counts even without write permission, so 0x1000 reaches 0x3000. An address outside the
  // mappings gives 0.
  const Case cases[] = {
      {0x1000, MemoryUse::Read, 0x3000},  // up to the no-access mapping
      {0x1800, MemoryUse::Read, 0x2800},
      {0x3fff, MemoryUse::Read, 1},
      {0x4000, MemoryUse::Read, 0},
      {0x5000, MemoryUse::Read, 0},       // a gap
      {0x6000, MemoryUse::Read, 0x1000},  // to the end of the last mapping
      {0x0, MemoryUse::Read, 0},
      {0x1000, MemoryUse::Write, 0x2000},  // writable, then code; not the read-only mapping
      {0x3000, MemoryUse::Write, 0},
      {0x4800, MemoryUse::Write, 0},
      {0x6ff0, MemoryUse::Write, 0x10},
      {0x7000, MemoryUse::Write, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message()
                 << std::hex << c.Address << (c.Use == MemoryUse::Read ? " read" : " write"));
    EXPECT_EQ(platform::UsableLength(mappings, c.Address, c.Use), c.Expected);
  }
}

// Linux appends " (deleted)" to the link of a program whose file was removed. That mark goes,
// while spaces and an extension inside the name stay, and a link without a slash is returned
// whole.
TEST(ExeNameFromLink, KeepsTheLastComponentWithoutTheDeletedMark) {
  EXPECT_EQ(platform::ExeNameFromLink("/usr/bin/pcsxr"), "pcsxr");
  EXPECT_EQ(platform::ExeNameFromLink("/tmp/a dir/my game (deleted)"), "my game");
  EXPECT_EQ(platform::ExeNameFromLink("/opt/emu.exe"), "emu.exe");
  EXPECT_EQ(platform::ExeNameFromLink("plain"), "plain");
}

}  // namespace
