#include "platform/file_name_rules.h"

#include <gtest/gtest.h>

#include <string_view>

namespace {

using namespace std::string_view_literals;

struct NameCase {
  std::string_view Name;
  bool Posix;
  bool Windows;
};

// A name that a system's file names cannot hold would be cut (at a NUL) or reach another file
// (a stream of a file after ':'); both rules are checked here whatever the host.
TEST(FileNameRules, WhichNamesEachSystemCanHold) {
  const NameCase cases[] = {
      {"a.bin", true, true},
      {"data\\part one.bin", true, true},
      {"dir/a.bin", true, true},
      {"C:\\games\\a.bin", true, true},
      {"c:a.bin", true, true},
      {"a.bin\0x"sv, false, false},
      {"\0"sv, false, false},
      {"a.bin:x", true, false},
      {"a.bin::$DATA", true, false},
      {"C:\\a:b", true, false},
      {"1:a", true, false},
      {"\"a.bin\"", true, false},
      {"a?.bin", true, false},
      {"a*.bin", true, false},
      {"a<b", true, false},
      {"a>b", true, false},
      {"a|b", true, false},
      {"a\tb", true, false},
      {"a\x1f", true, false},
      {"\xe4.bin", true, true},
      {"", true, true},
  };
  for (const NameCase& c : cases) {
    EXPECT_EQ(platform::PosixNameUsable(c.Name), c.Posix) << c.Name;
    EXPECT_EQ(platform::WindowsNameUsable(c.Name), c.Windows) << c.Name;
  }
}

}  // namespace
