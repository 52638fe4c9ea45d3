#include <gtest/gtest.h>

#include <string>
#include <string_view>
#include <vector>

#include "platform/command_line.h"

namespace {

using Arguments = std::vector<std::string>;

struct SplitCase {
  std::string_view Line;
  Arguments Expected;
};

TEST(SplitCommandLine, SplitsAsTheTableSays) {
  using namespace std::string_view_literals;
  const SplitCase cases[] = {
      // Separators: blanks, tabs and every other code up to 32; 127 and high bytes are text.
      {"prog a b", {"prog", "a", "b"}},
      {"   prog   a   ", {"prog", "a"}},
      {"prog\ta\t\tb", {"prog", "a", "b"}},
      {"prog\x01"
       "a\x1f"
       "b\r\nc",
       {"prog", "a", "b", "c"}},
      {"prog \x7f\xe9t\xe9 \xa0", {"prog", "\x7f\xe9t\xe9", "\xa0"}},
      {"", {}},
      {" \t ", {}},
      // Quoted stretches keep their blanks and control characters; the quotes vanish.
      {"\"C:\\Program Files\\x.exe\" a", {"C:\\Program Files\\x.exe", "a"}},
      {"prog \"a b\" c", {"prog", "a b", "c"}},
      {"prog \" \"", {"prog", " "}},
      {"prog \"\t\"", {"prog", "\t"}},
      {"prog a\"b c\"d", {"prog", "ab cd"}},
      {"prog a\"\"b", {"prog", "ab"}},
      // Empty pairs where an argument would begin are skipped, never an argument of their own.
      {"prog \"\"", {"prog"}},
      {"prog \"\" a", {"prog", "a"}},
      {"prog \"\"\"\"a", {"prog", "a"}},
      {"prog \"\" \"\"  \"\"a", {"prog", "a"}},
      {"prog a \"\"b", {"prog", "a", "b"}},
      {"prog \"\"\"a b\"", {"prog", "a b"}},
      {"\"\"prog", {"prog"}},
      // An unclosed quote runs to the end; a lone quote at the very end is nothing.
      {"prog \"a b", {"prog", "a b"}},
      {"prog \" ", {"prog", " "}},
      {"prog a \"", {"prog", "a"}},
      {"prog \"\"\"", {"prog"}},
      // A backslash is an ordinary character, also before a quote.
      {"prog C:\\dir\\ \"x\\\"y\"", {"prog", "C:\\dir\\", "x\\y"}},
      {"prog \\\"a b\\\"", {"prog", "\\a b\\"}},
      {"prog \\\\server\\share", {"prog", "\\\\server\\share"}},
      // The line ends at its first NUL.
      {"prog a\0b"sv, {"prog", "a"}},
  };
  for (const SplitCase& c : cases) {
    SCOPED_TRACE(std::string(c.Line));
    EXPECT_EQ(platform::SplitCommandLine(c.Line), c.Expected);
  }
}

}  // namespace
