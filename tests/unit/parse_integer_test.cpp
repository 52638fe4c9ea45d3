#include <gtest/gtest.h>

#include <cstdint>
#include <limits>
#include <optional>
#include <string>
#include <string_view>

#include "patcher/setup/patch_data.h"
#include "recording_console.h"
#include "tests/unit/drawn_end.h"

namespace {

using patcher::TryParseInteger;

constexpr std::int64_t kMin = std::numeric_limits<std::int64_t>::min();
constexpr std::int64_t kMax = std::numeric_limits<std::int64_t>::max();

struct NumberCase {
  std::string_view Text;
  std::int64_t Value;
};

TEST(ParseInteger, ReadsEveryNotation) {
  using namespace std::string_view_literals;
  const NumberCase cases[] = {
      // Decimal, with sign, blanks around and leading zeros (never octal).
      {"10", 10},
      {" 12 ", 12},
      {"+5", 5},
      {"007", 7},
      {"-0", 0},
      {"0", 0},
      {"+ 10", 10},
      {"+-5", -5},
      {"++5", 5},
      {"\t10h", 16},
      {"\x0b"
       "7\x1f",
       7},
      {"-0000000000000000000001", -1},
      {"9223372036854775807", kMax},
      {"-9223372036854775808", kMin},
      // Hexadecimal: trailing h (any number of them), leading $ (any number), leading 0x.
      {"10h", 16},
      {"10H", 16},
      {"10hh", 16},
      {"+10h", 16},
      {"0h", 0},
      {"ffh", 255},
      {"12ah", 298},
      {"abch", 2748},
      {"$abc", 2748},
      {"0xabc", 2748},
      {"$1F", 31},
      {"$$10", 16},
      {"0x1f", 31},
      {"0X1F", 31},
      {"x10", 16},
      {"X10", 16},
      {"-x10", -16},
      // Signs before and after the hexadecimal mark.
      {"-0x10", -16},
      {"-10h", -16},
      {"$-10", -16},
      {"0x-10", -16},
      {"-1fh", -31},
      {"-$FFFFFFFFFFFFFFFF", 1},
      // Sixteen significant digits: the bit pattern is two's complement.
      {"$7FFFFFFFFFFFFFFF", kMax},
      {"$8000000000000000", kMin},
      {"-$8000000000000000", kMin},
      {"$FFFFFFFFFFFFFFFF", -1},
      {"FFFFFFFFFFFFFFFFh", -1},
      {"$0FFFFFFFFFFFFFFFF", -1},
      {"$00000000000000000001", 1},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(TryParseInteger(c.Text), std::optional<std::int64_t>(c.Value))
        << "text \"" << c.Text << "\"";
  }
}

TEST(ParseInteger, RefusesTextsThatAreNoNumbers) {
  const std::string_view cases[] = {
      "",
      " ",
      "+",
      "-",
      "h",
      "$",
      "0x",
      "0X",
      "-h",
      "$-",
      "-$",
      "abc",
      "ABC",
      "12a",
      "12x",
      "1e3",
      "1 2",
      "10 h",
      "- 10",
      "$ 10",
      "--5",
      "-+10",
      "0x0x10",
      "0x$10",
      "-0x-10",
      "1_000",
      "1,000",
      "9223372036854775808",
      "-9223372036854775809",
      "92233720368547758070",
      "$10000000000000000",
      "\xEF\xBB\xBF"
      "0",
  };
  for (const auto& text : cases) {
    EXPECT_EQ(TryParseInteger(text), std::nullopt) << "text \"" << text << "\"";
  }
}

TEST(ParseInteger, FailsWithTheTextAsPassed) {
  const std::string_view cases[] = {"0X", " 12x\t", "", "abc"};
  for (const auto& text : cases) {
    const patcher::Step<std::int64_t> parsed = patcher::ParseInteger(text);
    ASSERT_TRUE(parsed.Ended()) << text;
    EXPECT_EQ(testing_support::FailureMessage(parsed.End()),
              "wrong integer: \"" + std::string(text) + "\"");
  }
}

TEST(ParseInteger, ReturnsTheValueOfANumber) {
  const patcher::Step<std::int64_t> parsed = patcher::ParseInteger(" -1fh ");
  ASSERT_FALSE(parsed.Ended());
  EXPECT_EQ(*parsed, -31);
}

}  // namespace
