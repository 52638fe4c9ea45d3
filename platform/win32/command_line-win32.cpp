#include "platform/command_line.h"
#include "platform/win32/win32.h"

namespace platform {

// The raw command line is split here rather than taken from argv, whose rules differ.
std::vector<std::string> CommandLineArguments(int, char**) {
  std::vector<std::string> arguments = SplitCommandLine(::GetCommandLineA());
  if (!arguments.empty()) arguments.erase(arguments.begin());  // the program name
  return arguments;
}

}  // namespace platform
