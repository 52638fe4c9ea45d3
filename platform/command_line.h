#pragma once
// The program's arguments, without the program name.

#include <string>
#include <string_view>
#include <vector>

namespace platform {

// Windows: split from the raw command line by SplitCommandLine (argv is not used).
// POSIX: argv[1..], already split by the shell; empty arguments are dropped.
std::vector<std::string> CommandLineArguments(int argc, char** argv);

// Splits a raw command line: characters with code 32 or less outside double quotes separate
// arguments; a double quote opens or closes a quoted stretch and is dropped; a backslash is an
// ordinary character; pairs of double quotes at the very start of an argument are skipped, so
// no argument is ever empty. The first element is the program name.
std::vector<std::string> SplitCommandLine(std::string_view line);

}  // namespace platform
