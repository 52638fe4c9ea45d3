/*
 * Checks the IPS writer by a round trip and the IPS reader against files built byte by byte. Edit
 * makes an image, a patched copy and the changes between them; the writer turns the changes into a
 * patch, and a separate applier must rebuild the copy from it. The changes are views into both
 * images, so an Edited has to outlive the writing of its patch.
 */
#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "formats/ips.h"
#include "tests/unit/patch_applier.h"

namespace {

using formats::Change;
using formats::FormatFault;
using testing_support::ApplyIps;
using testing_support::Bytes;

// An image and a copy with some places changed; a change per place, the sources' bytes.
struct Edited {
  Bytes Original;
  Bytes Patched;
  std::vector<Change> Changes;
};

// Each write must lie inside size; nothing here checks it. Steps of 7 make neighbouring bytes
// differ, so the original holds no runs. The changes view the vectors' storage, which survives a
// move of the struct, while a copy's changes would still look into the first struct.
Edited Edit(std::size_t size, const std::vector<std::pair<std::size_t, Bytes>>& writes) {
  Edited edited{Bytes(size), {}, {}};
  for (std::size_t i = 0; i < size; ++i) edited.Original[i] = static_cast<std::uint8_t>(i * 7);
  edited.Patched = edited.Original;
  for (const auto& [offset, bytes] : writes) {
    std::copy(bytes.begin(), bytes.end(),
              edited.Patched.begin() + static_cast<std::ptrdiff_t>(offset));
  }
  for (const auto& [offset, bytes] : writes) {
    edited.Changes.push_back({offset, std::span(edited.Original).subspan(offset, bytes.size()),
                              std::span(edited.Patched).subspan(offset, bytes.size())});
  }
  return edited;
}

// Steps of 3 keep neighbours different, also where the byte wraps, so nothing here packs as a run:
// Counting(40, 9) begins 10, 13, 16.
Bytes Counting(std::size_t size, std::uint8_t from) {
  Bytes bytes(size);
  for (std::size_t i = 0; i < size; ++i) bytes[i] = static_cast<std::uint8_t>(from + i * 3 + 1);
  return bytes;
}

// 70000 bytes exceed 65535, the largest size an IPS record's two size bytes can state, so that
// change needs several records. The size limit is 70000 + 61440 / 4 = 85360 bytes, against 131801
// bytes in the four sources.
TEST(IpsWriter, AppliedGivesThePatchedFile) {
  Bytes mixed = Counting(40, 9);
  mixed.insert(mixed.end(), 300, 0xEE);  // a run of one value in the middle
  Bytes more = Counting(20, 1);
  mixed.insert(mixed.end(), more.begin(), more.end());
  const Edited edited = Edit(0x30000, {{0x10, mixed},
                                       {0x1000, Counting(70000, 5)},
                                       {0x20000, Bytes(0xF000, 0)},
                                       {0x2FFFF, {0x42}}});
  const auto ips = formats::WriteIps(edited.Changes);
  ASSERT_TRUE(ips) << formats::Describe(ips.Error());
  EXPECT_EQ(ApplyIps(edited.Original, *ips), edited.Patched);
  // The runs of one value travel as run-length records: far fewer bytes than they hold.
  EXPECT_LT(ips->size(), 70000u + 0xF000u / 4);
}

// An IPS offset has three bytes, so 0xFFFFFF is the highest. A refusal names the first changed
// byte out of reach, not the start of the change: four bytes at 0xFFFFFE give 0x1000000.
TEST(IpsWriter, ReachesTheLastByteBelowSixteenMebibytesAndRefusesBeyond) {
  Edited edited = Edit(0x1000004, {{0xFFFFFF, {0x99}}});
  const auto ips = formats::WriteIps(edited.Changes);
  ASSERT_TRUE(ips) << formats::Describe(ips.Error());
  EXPECT_EQ(ApplyIps(edited.Original, *ips), edited.Patched);

  for (const auto& [offset, size, first] :
       {std::tuple<std::size_t, std::size_t, std::uint64_t>{0xFFFFFE, 4, 0x1000000},
        {0x1000002, 2, 0x1000002}}) {
    const Edited beyond = Edit(0x1000004, {{offset, Bytes(size, 0xFF)}});
    const auto refused = formats::WriteIps(beyond.Changes);
    ASSERT_FALSE(refused);
    EXPECT_EQ(refused.Error().Fault, FormatFault::kBeyondIpsReach);
    EXPECT_EQ(refused.Error().Offset, first);
    EXPECT_EQ(formats::Describe(refused.Error()),
              "IPS reaches only the first 16 MiB, and a byte at " +
                  std::string(first == 0x1000000 ? "1000000h" : "1000002h") + " changes");
  }
}

TEST(IpsWriter, NoRecordBeginsAtTheOffsetThatReadsAsItsEndMark) {
  const std::size_t mark = formats::kIpsEndMarkOffset;
  // A change that begins there, whose source also holds the byte before (left as it was).
  Edited edited = Edit(mark + 0x100, {{mark - 1, Bytes{0, 1, 2, 3}}});
  // The change views Patched, so restoring this byte reaches edited.Changes too: one unchanged
  // byte, then three changed ones.
  edited.Patched[mark - 1] = edited.Original[mark - 1];
  const auto ips = formats::WriteIps(edited.Changes);
  ASSERT_TRUE(ips) << formats::Describe(ips.Error());
  EXPECT_EQ(ApplyIps(edited.Original, *ips), edited.Patched);
  // The offset follows the five magic bytes, high byte first. 45 4F 45 is one below 45 4F 46, the
  // letters EOF, so the record began at the unchanged byte.
  EXPECT_EQ(std::string(ips->begin() + 5, ips->begin() + 8), "\x45\x4F\x45");

  // Without the byte before it, the writer asks for it by its offset.
  const Edited alone = Edit(mark + 0x100, {{mark, Bytes{9, 9}}});
  const auto refused = formats::WriteIps(alone.Changes);
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.Error().Fault, FormatFault::kNeedsByteBeforeEndMark);
  EXPECT_EQ(refused.Error().Offset, mark - 1);

  // A run of one value that would begin there, and a long change crossing it, apply as well.
  const Edited crossing = Edit(mark + 0x20000, {{mark - 0x10000 + 1, Counting(0x12000, 3)},
                                                {mark + 0x3000, Bytes(0x20, 0xAB)}});
  // The long change begins at mark - 0xFFFF. A first record of the full 65535 bytes would end just
  // before mark and the next would begin on it, so the split has to fall elsewhere.
  const auto across = formats::WriteIps(crossing.Changes);
  ASSERT_TRUE(across);
  EXPECT_EQ(ApplyIps(crossing.Original, *across), crossing.Patched);
}

Bytes Ips(std::initializer_list<Bytes> records, Bytes tail = {'E', 'O', 'F'}) {
  Bytes file{'P', 'A', 'T', 'C', 'H'};
  for (const Bytes& record : records) file.insert(file.end(), record.begin(), record.end());
  file.insert(file.end(), tail.begin(), tail.end());
  return file;
}

// A record is a three-byte offset, a two-byte size and the data, high bytes first. Size 0 marks a
// run, so the second record reads as offset 0x10000, count 5, value 0x7F. A patch without records
// is valid.
TEST(IpsReader, ExpandsRunLengthRecordsAndReadsTheLastOffset) {
  const auto read = formats::ReadIps(Ips({{0x00, 0x00, 0x10, 0x00, 0x02, 0xAA, 0xBB},
                                          {0x01, 0x00, 0x00, 0x00, 0x00, 0x00, 0x05, 0x7F},
                                          {0xFF, 0xFF, 0xFF, 0x00, 0x01, 0x42}}));
  ASSERT_TRUE(read) << formats::Describe(read.Error());
  ASSERT_EQ(read->Records.size(), 3u);
  EXPECT_EQ(read->Records[0].Offset, 0x10u);
  EXPECT_EQ(read->Records[0].Bytes, (Bytes{0xAA, 0xBB}));
  EXPECT_EQ(read->Records[1].Offset, 0x10000u);
  // A run-length record stays short: its byte and how often.
  EXPECT_EQ(read->Records[1].Bytes, Bytes{0x7F});
  EXPECT_EQ(read->Records[1].Repeat, 5u);
  EXPECT_EQ(read->Records[1].Size(), 5u);
  EXPECT_EQ(read->Records[2].Offset, 0xFFFFFFu);
  EXPECT_TRUE(formats::ReadIps(Ips({}))->Records.empty());
}

TEST(IpsReader, RefusesDamagedFilesAndTruncationWithTheReason) {
  struct Case {
    const char* Name;
    Bytes File;
    FormatFault Fault;
    std::uint64_t Count;
  };
  const Bytes record{0x00, 0x00, 0x10, 0x00, 0x04, 1, 2, 3, 4};
  // Count depends on the fault: the size to cut to, the bytes missing or the bytes left over. A
  // record stating 0x40 bytes with 2 present lacks 62; a run needs three bytes after its zero size
  // and has one, so 2 are missing.
  const Case cases[] = {
      {"truncation", Ips({record}, {'E', 'O', 'F', 0x00, 0x20, 0x00}), FormatFault::kIpsTruncation,
       0x2000},
      {"no end mark", Ips({record}, {}), FormatFault::kIpsNoEndMark, 0},
      {"record beyond the end", Ips({{0x00, 0x00, 0x10, 0x00, 0x40, 1, 2}}, {}),
       FormatFault::kCutShort, 0x40 - 2},
      {"run cut short", Ips({{0x00, 0x00, 0x10, 0x00, 0x00, 0x01}}, {}), FormatFault::kCutShort, 2},
      {"bytes after the end mark", Ips({record}, {'E', 'O', 'F', 1}),
       FormatFault::kIpsBytesAfterEnd, 1},
      {"cut in a record's header", Ips({{0x00, 0x00}}, {}), FormatFault::kIpsNoEndMark, 0},
  };
  for (const Case& test : cases) {
    const auto read = formats::ReadIps(test.File);
    ASSERT_FALSE(read) << test.Name;
    EXPECT_EQ(read.Error().Fault, test.Fault)
        << test.Name << ": " << formats::Describe(read.Error());
    EXPECT_EQ(read.Error().Count, test.Count) << test.Name;
  }
  EXPECT_EQ(formats::Describe(formats::ReadIps(cases[0].File).Error()),
            "it cuts the patched file to 8192 bytes after its end mark; a patch cannot shorten "
            "its target, so it is refused");
}

}  // namespace
