#include "platform/command_line.h"
#include "platform/win32/encoding-win32.h"
#include "platform/win32/win32.h"

namespace platform {

// The raw command line is split here rather than taken from argv, whose rules differ. It is read
// wide, so that names beyond the ANSI code page arrive whole, as UTF-8.
std::vector<std::string> CommandLineArguments(int, char**) {
  std::vector<std::string> arguments = SplitCommandLine(Utf8(::GetCommandLineW()));
  if (!arguments.empty()) arguments.erase(arguments.begin());  // the program name
  return arguments;
}

}  // namespace platform
