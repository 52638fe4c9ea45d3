// Splitting a raw command line the way the programs have always seen their arguments: blanks and
// control characters separate, double quotes group and vanish, backslashes are plain characters.

#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "platform/ascii.h"
#include "platform/command_line.h"

namespace platform {
namespace {

// Blanks and control characters separate arguments; bytes of 128 and above are ordinary text.
bool IsSeparator(char c) {
  return ascii::IsBlank(c);
}

// Skips separators, and pairs of double quotes that stand where an argument would begin.
std::size_t SkipToArgument(std::string_view line, std::size_t position) {
  while (true) {
    while (position < line.size() && IsSeparator(line[position])) ++position;
    if (line.substr(position, 2) != "\"\"") return position;
    position += 2;
  }
}

// Reads one argument from `position`; returns the position just behind it.
std::size_t ReadArgument(std::string_view line, std::size_t position, std::string& argument) {
  bool quoted = false;
  for (; position < line.size(); ++position) {
    const char c = line[position];
    if (c == '"') {
      quoted = !quoted;
    } else if (!quoted && IsSeparator(c)) {
      break;
    } else {
      argument += c;
    }
  }
  return position;
}

}  // namespace

std::vector<std::string> SplitCommandLine(std::string_view line) {
  // A raw command line ends at its first NUL, as the system hands it over.
  line = line.substr(0, line.find('\0'));
  std::vector<std::string> arguments;
  std::size_t position = SkipToArgument(line, 0);
  while (position < line.size()) {
    std::string argument;
    position = SkipToArgument(line, ReadArgument(line, position, argument));
    // Only a lone double quote at the very end reads as nothing; it is no argument.
    if (!argument.empty()) arguments.push_back(std::move(argument));
  }
  return arguments;
}

}  // namespace platform
