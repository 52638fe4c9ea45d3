/*
 * Feeds cheat code lists as text to the reader and compares what comes back: runs of bytes at RAM
 * offsets when the list holds constant writes, or one refusal with the number and reason of each
 * line that cannot become a patch. Accepted lists are checked run by run, refused ones line by
 * line, and some lines also by their full message.
 */
#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "formats/cheat_codes.h"

namespace {

using formats::CodeRefusal;
using Bytes = std::vector<std::uint8_t>;

struct ExpectedRun {
  std::uint64_t Offset;
  Bytes Written;
  std::string Title;
};

// Passes the text as a view of its bytes without a copy; the span carries the length, so an empty
// list goes through as zero bytes.
formats::FormatResult<std::vector<formats::Run>> Read(std::string_view text) {
  return formats::ReadCheatCodes(
      std::span(reinterpret_cast<const std::uint8_t*>(text.data()), text.size()));
}

struct ListCase {
  const char* Name;
  std::string_view List;
  std::vector<ExpectedRun> Runs;
};

TEST(CheatCodes, ConstantWritesBecomeRunsAtRamOffsets) {
  // An address loses its leading 80 or 30 and becomes an offset, and a 16-bit value is stored low
  // byte first. In the first slide, 50000302 0001 means 3 writes, 2 bytes apart, each value 1
  // higher: 0100, 0101 and 0102 at 10000h, 10002h and 10004h, so the bytes 00 01 01 01 02 01. In
  // the overlap case the byte at 100h goes from 11 to 77 and the one at 101h from 11 to 99.
  const ListCase cases[] = {
      {"16 bits, little-endian", "80100000 C0DE\n", {{0x100000, {0xDE, 0xC0}, ""}}},
      {"8 bits", "3001F000 0042", {{0x1F000, {0x42}, ""}}},
      {"the last bytes of RAM",
       "801FFFFE 1234\n301FFFFD 00AB\n",
       {{0x1FFFFD, {0xAB, 0x34, 0x12}, ""}}},
      {"title, blank lines, CRLF, lower case, tabs",
       "Infinite HP\r\n\r\n  800a1234\tbeef \r\n\r\n",
       {{0xA1234, {0xEF, 0xBE}, "Infinite HP"}}},
      {"separators as code sites write them",
       "80000010+1111\n80000012-2222\n80000014:3333\n800000164444\n80000018 = 5555\n",
       {{0x10, {0x11, 0x11, 0x22, 0x22, 0x33, 0x33, 0x44, 0x44, 0x55, 0x55}, ""}}},
      {"a slide: count, address step, value step",
       "50000302 0001\n80010000 0100\n",
       {{0x10000, {0x00, 0x01, 0x01, 0x01, 0x02, 0x01}, ""}}},
      {"an 8-bit slide with gaps",
       "50000404 0010\n30020000 0005\n",
       {{0x20000, {0x05}, ""},
        {0x20004, {0x15}, ""},
        {0x20008, {0x25}, ""},
        {0x2000C, {0x35}, ""}}},
      {"overlapping codes: the later wins",
       "80000100 1111\n30000101 0099\n80000102 2222\n30000100 0077\n",
       {{0x100, {0x77, 0x99, 0x22, 0x22}, ""}}},
      {"adjacent codes of two titles join; the first byte's title names the run",
       "Max gold\n80000200 FFFF\nMax items\n80000202 0063\n\n80000300 0001\n",
       {{0x200, {0xFF, 0xFF, 0x63, 0x00}, "Max gold"}, {0x300, {0x01, 0x00}, "Max items"}}},
      {"a UTF-8 byte-order mark", "\xEF\xBB\xBFTitle\n80000000 0102", {{0, {0x02, 0x01}, "Title"}}},
  };
  for (const ListCase& test : cases) {
    const auto runs = Read(test.List);
    ASSERT_TRUE(runs) << test.Name << ": " << formats::Describe(runs.Error());
    // The counts must match before the loop, which indexes both lists with the same i; a shorter
    // result would be read past its end.
    ASSERT_EQ(runs->size(), test.Runs.size()) << test.Name;
    for (std::size_t i = 0; i < test.Runs.size(); ++i) {
      EXPECT_EQ((*runs)[i].Offset, test.Runs[i].Offset) << test.Name;
      EXPECT_EQ((*runs)[i].Bytes, test.Runs[i].Written) << test.Name;
      EXPECT_EQ((*runs)[i].Title, test.Runs[i].Title) << test.Name;
    }
  }
}

TEST(CheatCodes, EveryLineThatIsNoConstantWriteIsListedWithItsReason) {
  const std::string_view list =
      "Codes\n"
      "D0012345 0001\n"  // 2
      "80012345 0002\n"
      "E1012345 0003\n"  // 4
      "10012345 0001\n"  // 5
      "11012345 0001\n"  // 6
      "20012345 0001\n"  // 7
      "21012345 0001\n"  // 8
      "C0012345 0001\n"  // 9
      "C1000000 0100\n"  // 10
      "C2012345 0004\n"  // 11
      "D4000000 0001\n"  // 12
      "D6000000 0001\n"  // 13
      "1F012345 0001\n"  // 14
      "80200000 0001\n"  // 15
      "801FFFFF 0001\n"  // 16
      "30012345 0123\n"  // 17
      "80012345 12\n"    // 18
      "50000A10 0000\n"  // 19
      "Next title\n"
      "501F0000 0000\n"  // 21
      "80000000 0000\n"
      "5000FF20 0000\n"  // 23
      "801FF000 0000\n";
  const auto runs = Read(list);
  ASSERT_FALSE(runs);
  ASSERT_EQ(runs.Error().Fault, formats::FormatFault::kCodesRefused);
  struct Refused {
    std::size_t Line;
    CodeRefusal Why;
  };
  const Refused expected[] = {
      {2, CodeRefusal::kConditional},
      {4, CodeRefusal::kConditional},
      {5, CodeRefusal::kIncrement},
      {6, CodeRefusal::kIncrement},
      {7, CodeRefusal::kIncrement},
      {8, CodeRefusal::kIncrement},
      {9, CodeRefusal::kAllCodesOn},
      {10, CodeRefusal::kDelay},
      {11, CodeRefusal::kCopy},
      {12, CodeRefusal::kButtons},
      {13, CodeRefusal::kButtons},
      {14, CodeRefusal::kUnknownType},
      {15, CodeRefusal::kOutsideRam},
      {16, CodeRefusal::kOutsideRam},
      {17, CodeRefusal::kByteValue},
      {18, CodeRefusal::kMalformed},
      {19, CodeRefusal::kSlideWithoutCode},
      {21, CodeRefusal::kUnknownSlide},
      {23, CodeRefusal::kOutsideRam},
  };
  const auto& lines = runs.Error().Lines;
  ASSERT_EQ(lines.size(), std::size(expected)) << formats::Describe(runs.Error());
  for (std::size_t i = 0; i < lines.size(); ++i) {
    EXPECT_EQ(lines[i].Number, expected[i].Line);
    EXPECT_EQ(lines[i].Why, expected[i].Why) << "line " << lines[i].Number;
  }
  EXPECT_EQ(formats::Describe(lines[0]),
            "line 2 \"D0012345 0001\": a conditional code is evaluated while the game runs; it is "
            "not a patch");
  // This code starts at the last byte of RAM, but its 16 bits need two: the second lands at
  // 80200000, and that is the address the message names.
  EXPECT_EQ(formats::Describe(lines[13]),
            "line 16 \"801FFFFF 0001\": it writes at 80200000, outside the 2 MiB main RAM "
            "(80000000-801FFFFF)");
  // The slide of 255 writes 20h apart from 801FF000 leaves the RAM with its 129th.
  EXPECT_EQ(lines[18].Address, 0x200000u);
}

TEST(CheatCodes, AListWithoutCodesIsRefused) {
  for (const std::string_view list : {"", "\n\n", "Just a title\nand text\n"}) {
    const auto runs = Read(list);
    ASSERT_FALSE(runs);
    EXPECT_EQ(runs.Error().Fault, formats::FormatFault::kNoCodes);
  }
}

}  // namespace
