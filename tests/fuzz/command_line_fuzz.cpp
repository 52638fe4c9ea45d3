// The Windows command-line splitter on any raw command line: no crash, no undefined behaviour,
// and arguments as the rules make them: never empty, without double quotes (they group and
// vanish), without anything from behind a NUL, and never more text than the line had.

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "platform/command_line.h"
#include "tests/fuzz/fuzz_check.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using fuzzing::Require;
  const std::string_view line(reinterpret_cast<const char*>(data), size);
  const std::vector<std::string> arguments = platform::SplitCommandLine(line);
  const std::string_view beforeNul = line.substr(0, line.find('\0'));
  std::size_t characters = 0;
  for (const std::string& argument : arguments) {
    Require(!argument.empty(), "an empty argument");
    Require(argument.find('"') == std::string::npos, "a double quote in an argument", argument);
    Require(argument.find('\0') == std::string::npos, "a NUL in an argument", argument);
    characters += argument.size();
  }
  Require(characters <= beforeNul.size(), "more argument text than the line had");
  // An argument without blanks, quotes or NUL is taken as it stands.
  const bool plain = !beforeNul.empty() &&
                     beforeNul.find_first_of(std::string_view("\"\0", 2)) == std::string_view::npos;
  bool anySeparator = false;
  for (char c : beforeNul) anySeparator |= static_cast<unsigned char>(c) <= 32;
  if (plain && !anySeparator) {
    Require(arguments.size() == 1 && arguments[0] == beforeNul, "a plain word is not one argument",
            line);
  }
  return 0;
}
