#include "platform/text_encoding.h"

#include <gtest/gtest.h>

#include <string>
#include <string_view>
#include <vector>

#include "platform/text_file.h"
#include "scratch_dir.h"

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

// UTF-16 units as a file holds them, each unit's bytes in the given order, the mark included
// when it is among the units.
std::string Utf16Bytes(std::u16string_view units, bool bigEndian) {
  std::string bytes;
  for (const char16_t unit : units) {
    const char low = static_cast<char>(unit & 0xFF);
    const char high = static_cast<char>(unit >> 8);
    bytes += bigEndian ? std::string{high, low} : std::string{low, high};
  }
  return bytes;
}

struct Utf16Case {
  std::u16string_view Units;  // after the mark
  std::string_view Extra;     // bytes after the units
  std::string_view Text;
};

TEST(DecodeTextFile, ReadsUtf16WithItsMarkInBothByteOrders) {
  const Utf16Case cases[] = {
      {u"0 a.bin\r\n1Ah b.bin\r\n", "", "0 a.bin\r\n1Ah b.bin\r\n"},  // as Notepad writes it
      {u"0 a.bin\n", "", "0 a.bin\n"},
      {u"0 \u30D1\u30C3\u30C1/\u4F53\u529B.bin", "", "0 \u30D1\u30C3\u30C1/\u4F53\u529B.bin"},
      {u"0 caf\u00E9.bin", "", "0 caf\u00E9.bin"},    // two UTF-8 bytes, never the ANSI way
      {u"0 \U0001F3AE.bin", "", "0 \U0001F3AE.bin"},  // a surrogate pair: one character
      {u"", "", ""},
      // What no editor writes: a surrogate without its partner, a lone last byte.
      {u"0 a\xD83C.bin", "", "0 a\uFFFD.bin"},
      {u"0 a\xDF2E.bin", "", "0 a\uFFFD.bin"},
      {u"0 a\xD83C", "", "0 a\uFFFD"},
      {u"0 a\xD83C\xD83C\xDFAE", "", "0 a\uFFFD\U0001F3AE"},
      {u"0 a.bin\r\n", "x", "0 a.bin\r\n\uFFFD"},
  };
  for (const bool bigEndian : {false, true}) {
    for (const Utf16Case& c : cases) {
      const std::string bytes =
          Utf16Bytes(u"\uFEFF", bigEndian) + Utf16Bytes(c.Units, bigEndian) + std::string(c.Extra);
      EXPECT_EQ(platform::DecodeTextFile(bytes, FakeAnsi), c.Text) << testing::PrintToString(bytes);
    }
  }
}

TEST(DecodeTextFile, TakesUtf16OnlyWithItsMark) {
  // Without a mark, UTF-16 is bytes with NULs in them: valid UTF-8, refused later as binary.
  EXPECT_EQ(platform::DecodeTextFile(Utf16Bytes(u"0 a", false), FakeAnsi), "0\0 \0a\0"sv);
  // A mark after the start is a character of the text.
  EXPECT_EQ(platform::DecodeTextFile("0 a\xFF\xFE", FakeAnsi), "<ansi:0 a\xFF\xFE>");
}

struct EndMarkCase {
  std::string Bytes;
  std::size_t From;
  std::size_t Mark;
};

TEST(FindEndOfFileMark, FindsCtrlZAsTheFilesEncodingWritesIt) {
  constexpr std::size_t kNone = std::string_view::npos;
  const EndMarkCase cases[] = {
      {"0 a.bin\r\n\x1A", 0, 9},
      {"0 a.bin\r\n\x1A", 10, kNone},
      {"\xEF\xBB\xBF"
       "0\x1A",
       0, 4},
      {"0 a.bin", 0, kNone},
      {Utf16Bytes(u"\uFEFF0 a\x1A", false), 0, 8},
      {Utf16Bytes(u"\uFEFF0 a\x1A", true), 0, 8},
      // A search that begins inside a unit starts at its first byte.
      {Utf16Bytes(u"\uFEFF0 a\x1A", false), 9, 8},
      {Utf16Bytes(u"\uFEFF0 a\x1A", false), 10, kNone},
      // 0x1A as one byte of a character (U+301A, U+1A30) is no mark in UTF-16.
      {Utf16Bytes(u"\uFEFF\u301A\u1A30", false), 0, kNone},
      {Utf16Bytes(u"\uFEFF\u301A\u1A30", true), 0, kNone},
      {Utf16Bytes(u"\uFEFF", false) + "\x1A", 0, kNone},  // half a unit
  };
  for (const EndMarkCase& c : cases) {
    EXPECT_EQ(platform::FindEndOfFileMark(c.Bytes, c.From), c.Mark)
        << testing::PrintToString(c.Bytes) << " from " << c.From;
  }
}

// A file as Notepad saves it as "Unicode": the mark, CRLF line ends, a character with a byte 1A
// and, after a Ctrl-Z, what is no longer the text.
TEST(TextFileReader, ReadsAUtf16FileLineByLine) {
  const testing_support::ScratchDir dir;
  for (const bool bigEndian : {false, true}) {
    dir.Write("patch.txt", Utf16Bytes(u"\uFEFF0 \u301A.bin\r\n1Ah \u4F53.bin\r\n\x1A"
                                      "9 z",
                                      bigEndian));
    auto file = platform::TextFileReader::Open("patch.txt");
    ASSERT_TRUE(file) << file.Error().message();
    std::vector<std::string> lines;
    while (!(*file)->AtEnd()) lines.push_back((*file)->ReadLine());
    EXPECT_EQ(lines, (std::vector<std::string>{"0 \u301A.bin", "1Ah \u4F53.bin"}));
    EXPECT_FALSE((*file)->Error());
  }
}

}  // namespace
