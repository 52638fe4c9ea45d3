#include "platform/text_encoding.h"

#include <gtest/gtest.h>

#include <string>
#include <string_view>

namespace {

using namespace std::string_view_literals;

struct Utf8Case {
  std::string_view Bytes;
  bool Valid;
};

TEST(IsValidUtf8, AcceptsWellFormedSequencesOnly) {
  const Utf8Case cases[] = {
      {"", true},
      {"0 patch/a.bin", true},
      {"\xE3\x83\x91\xE3\x83\x83\xE3\x83\x81", true},  // パッチ
      {"\xD0\x9A\xD0\xB8\xD1\x80", true},              // Кир
      {"\xF0\x9F\x8E\xAE", true},                      // an emoji, four bytes
      {"\xC3\xA9", true},                              // é
      {"\xE9", false},                                 // é in Windows-1252
      {"\x83\x70\x83\x62\x83\x60", false},             // パッチ in Shift-JIS
      {"\x95\x5C", false},                             // 表 in Shift-JIS: a backslash second byte
      {"\xC0\xAF", false},                             // an overlong "/"
      {"\xE0\x80\xAF", false},                         // an overlong "/" in three bytes
      {"\xED\xA0\x80", false},                         // a surrogate
      {"\xF4\x90\x80\x80", false},                     // above U+10FFFF
      {"\xE3\x83", false},                             // cut short
      {"\x80", false},                                 // a continuation byte alone
      {"\xFF", false},
      {"a\0b"sv, true},
  };
  for (const Utf8Case& c : cases) {
    EXPECT_EQ(platform::IsValidUtf8(c.Bytes), c.Valid) << testing::PrintToString(c.Bytes);
  }
}

TEST(NameLength, CountsCharactersAsWindowsDoes) {
  EXPECT_EQ(platform::NameLength("game.bin"), 8u);
  EXPECT_EQ(platform::NameLength("\xE3\x83\x91\xE3\x83\x83.txt"), 6u);  // パッ.txt
  EXPECT_EQ(platform::NameLength("\xF0\x9F\x8E\xAE.bin"), 6u);          // two units
  EXPECT_EQ(platform::NameLength("caf\xE9"), 4u);                       // not UTF-8: bytes
}

// Marks what went through the ANSI conversion, so that the test sees which way each text took.
std::string FakeAnsi(std::string_view text) {
  return "<ansi:" + std::string(text) + ">";
}

struct DecodeCase {
  std::string_view Bytes;
  std::string_view Text;
};

TEST(DecodeTextFile, KeepsUtf8DropsTheMarkAndReadsTheRestAsAnsi) {
  const DecodeCase cases[] = {
      {"0 a.bin\n", "0 a.bin\n"},
      {"\xEF\xBB\xBF"
       "0 a.bin\n",
       "0 a.bin\n"},
      {"0 \xE3\x83\x91.bin\n", "0 \xE3\x83\x91.bin\n"},
      {"\xEF\xBB\xBF"
       "0 \xE3\x83\x91.bin\n",
       "0 \xE3\x83\x91.bin\n"},
      {"0 \x83\x70.bin\n", "<ansi:0 \x83\x70.bin\n>"},
      {"0 caf\xE9.bin\n", "<ansi:0 caf\xE9.bin\n>"},
      // A mark followed by text that is not UTF-8: the mark still goes, the rest is ANSI.
      {"\xEF\xBB\xBF"
       "0 caf\xE9.bin\n",
       "<ansi:0 caf\xE9.bin\n>"},
      // Only a mark at the very start is one.
      {"0 a\xEF\xBB\xBF.bin\n", "0 a\xEF\xBB\xBF.bin\n"},
      {"", ""},
      {"\xEF\xBB\xBF", ""},
  };
  for (const DecodeCase& c : cases) {
    EXPECT_EQ(platform::DecodeTextFile(c.Bytes, FakeAnsi), c.Text)
        << testing::PrintToString(c.Bytes);
  }
}

}  // namespace
