/*
 * Checks how a search result leaves the program, through three functions: FormatResult writes an
 * address in one of nine notations, ExitCodeFor fits it into a process exit code, and
 * LongOptionHelpLines builds the help text for long options. The first two run from tables of
 * input and expected output, in which 0 stands for nothing found; the last compares whole lists of
 * lines.
 */
#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "locator/report.h"

namespace {

struct FormatCase {
  std::uint64_t Result;
  // 0 asks for decimal, 1 to 4 for hexadecimal padded to 8 digits, or 16 once the address passes
  // 32 bits; -1 to -4 take the same four notations without leading zeros.
  int Option;
  std::string Expected;
};

TEST(FormatResult, PrintsEachOfTheNineFormats) {
  const FormatCase cases[] = {
      // Nothing found.
      {0, 0, "0"},
      {0, 1, "00000000"},
      {0, 2, "0x00000000"},
      {0, 3, "$00000000"},
      {0, 4, "00000000h"},
      {0, -1, "0"},
      {0, -2, "0x0"},
      {0, -3, "$0"},
      {0, -4, "0h"},
      // A small address.
      {0xA1B2C0, 0, "10597056"},
      {0xA1B2C0, 1, "00A1B2C0"},
      {0xA1B2C0, 2, "0x00A1B2C0"},
      {0xA1B2C0, 3, "$00A1B2C0"},
      {0xA1B2C0, 4, "00A1B2C0h"},
      {0xA1B2C0, -1, "A1B2C0"},
      {0xA1B2C0, -2, "0xA1B2C0"},
      {0xA1B2C0, -3, "$A1B2C0"},
      {0xA1B2C0, -4, "A1B2C0h"},
      // The top half of 32 bits: decimal stays unsigned.
      {0x80000000, 0, "2147483648"},
      {0xFFFFFFF0, 0, "4294967280"},
      {0x80000000, 1, "80000000"},
      {0x80000000, 2, "0x80000000"},
      {0x80000000, -3, "$80000000"},
      {0x80000000, -4, "80000000h"},
      // Above 32 bits: 16 digits.
      {0x7F0012345000, 0, "139638282145792"},
      {0x7F0012345000, 1, "00007F0012345000"},
      {0x7F0012345000, 2, "0x00007F0012345000"},
      {0x7F0012345000, 3, "$00007F0012345000"},
      {0x7F0012345000, 4, "00007F0012345000h"},
      {0x7F0012345000, -1, "7F0012345000"},
      {0x7F0012345000, -2, "0x7F0012345000"},
      {0x7F0012345000, -3, "$7F0012345000"},
      {0x7F0012345000, -4, "7F0012345000h"},
      {0x100000000, 2, "0x0000000100000000"},
      {0xFFFFFFFFFFFFFFF0, 1, "FFFFFFFFFFFFFFF0"},
      {0xFFFFFFFFFFFFFFF0, 0, "18446744073709551600"},
  };
  for (const FormatCase& c : cases) {
    // The switch back to std::dec keeps a negative option readable: in hex, -4 would print as
    // fffffffc.
    EXPECT_EQ(locator::FormatResult(c.Result, c.Option), c.Expected)
        << std::hex << c.Result << " /" << std::dec << c.Option;
  }
}

struct ExitCodeCase {
  std::uint64_t Result;
  bool Wide;
  int Expected;
};

TEST(ExitCodeFor, CarriesTheResultWhereItFitsElseOneWhenFound) {
  // 0xFFFFFFFC becomes the int -4, the same 32 bits; 0x100000000 needs a 33rd bit and so falls
  // back to 1 even when wide.
  const ExitCodeCase cases[] = {
      {0, true, 0},
      {0, false, 0},
      {0xA1B2C0, true, 0xA1B2C0},
      {0xA1B2C0, false, 1},
      {0x100, false, 1},  // never the low byte: 0 would read as "not found"
      {0x80000000, true, static_cast<int>(0x80000000u)},
      {0xFFFFFFFC, true, static_cast<int>(0xFFFFFFFCu)},
      {0x100000000, true, 1},
      {0x7F0012345000, true, 1},
      {0x7F0012345000, false, 1},
  };
  for (const ExitCodeCase& c : cases) {
    EXPECT_EQ(locator::ExitCodeFor(c.Result, c.Wide), c.Expected)
        << std::hex << c.Result << (c.Wide ? " wide" : " narrow");
  }
}

// The usage line names the options alphabetically; each description follows its option's name and
// its further lines stand below the first.
TEST(LongOptionHelpLines, ListsTheOptionsAndAlignsTheirDescriptions) {
  // --zebra stands before --bee here: the usage line has to sort them, while the descriptions keep
  // the order given.
  const std::vector<locator::LongOption> options = {
      {"--zebra", "", {"stripes;", "more stripes."}, &locator::Arguments::ListAll, nullptr},
      {"--bee", "FILE", {"buzz."}, nullptr, &locator::Arguments::ExeFile},
  };
  // The 12 spaces are the width of the quoted name (9) plus the equals sign with its blanks (3).
  const std::vector<std::string> expected = {
      "Oskavendrile.exe [name | pid] [/type] [--bee FILE] [--zebra]",
      "\"--zebra\" = stripes;",
      "            more stripes.",
      "\"--bee FILE\" = buzz.",
  };
  EXPECT_EQ(locator::LongOptionHelpLines(options), expected);
  EXPECT_EQ(locator::LongOptionHelpLines({}),
            std::vector<std::string>{"Oskavendrile.exe [name | pid] [/type]"});
}

}  // namespace
