// The byte rules for blanks and letters that every program applies to what users type.

#include "platform/ascii.h"

#include <gtest/gtest.h>

#include <string>
#include <string_view>

namespace {

using namespace std::string_view_literals;

struct TrimCase {
  std::string_view Text;
  std::string_view Trimmed;
};

TEST(AsciiText, TrimsBlanksAndControlCharactersButNoHighBytes) {
  const TrimCase cases[] = {
      {" \t4712\r\n", "4712"},
      {"\x01my game.exe\x1f ", "my game.exe"},  // blanks inside stay
      {"\0a\0"sv, "a"},                         // NUL is a control character
      {"\x7fgame\xa0", "\x7fgame\xa0"},         // DEL and bytes above 127 are text
      {"\x21!\x21", "\x21!\x21"},               // 33 is the first character that stays
      {" \t ", ""},
      {"", ""},
  };
  for (const TrimCase& c : cases) {
    EXPECT_EQ(ascii::TrimBlanks(c.Text), c.Trimmed) << "text: " << std::string(c.Text);
  }
}

TEST(AsciiText, FoldsOnlyTheLettersAToZ) {
  EXPECT_EQ(ascii::FoldCase("ePSXe.EXE"), "epsxe.exe");
  // The neighbours of A and Z, and accented letters in any encoding, stay as they are.
  EXPECT_EQ(ascii::FoldCase("@[`{"), "@[`{");
  EXPECT_EQ(ascii::FoldCase("\xc9T\xc3\x89"), "\xc9t\xc3\x89");
  EXPECT_EQ(ascii::FoldCase('Q'), 'q');
  EXPECT_EQ(ascii::FoldCase('q'), 'q');
}

}  // namespace
