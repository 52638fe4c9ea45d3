#pragma once
// What the locator prints: the help text, the usage complaint and the result in its formats,
// and the exit code that carries the result.

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "locator/arguments.h"
#include "platform/console.h"

namespace locator {

inline constexpr std::string_view kWrongUsage = "Wrong usage. Try /? for help";
inline constexpr std::string_view kReadError = "Err!";
// The answer to "--version": the project's version, which the bundles carry too.
extern const std::string_view kVersionLine;

// The whole help: the fixed text, then the long options of the argument table.
const std::vector<std::string>& HelpLines();

// The usage line with every long option (by name) and their descriptions (in table order).
std::vector<std::string> LongOptionHelpLines(const std::vector<LongOption>& options);

// The result in one of the formats -4 to 4: 0 decimal; 1 hexadecimal digits, upper case, padded
// to 8 (16 when the value does not fit in 32 bits); 2 with "0x" before; 3 with "$" before; 4 with
// "h" behind. A negative option drops the leading zeros, keeping one digit.
std::string FormatResult(std::uint64_t result, int option);

// The result where the exit code carries it whole (`exitCodeIsWide`: 32 bits), otherwise 1 for a
// found result; 0 when nothing was found.
int ExitCodeFor(std::uint64_t result, bool exitCodeIsWide);

// One line per write, ended by the flavour's line end; the output's error where it takes no text.
[[nodiscard]] platform::Result<void> WriteLine(platform::Console& out, std::string_view text);

}  // namespace locator
