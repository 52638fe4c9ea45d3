#pragma once
// Names of the files an import writes: plain ASCII that every file system takes, without a path.

#include <cstdint>
#include <string>
#include <string_view>

namespace formats {

// Hexadecimal digits of an offset, upper case, at least `digits` of them.
std::string HexDigits(std::uint64_t value, int digits);

// A title as a part of a file name: letters, digits and '-' kept, every other stretch of
// characters one '_', at most 40 characters; empty when nothing is left.
std::string TitleForName(std::string_view title);

// A name that Windows keeps for a device (CON, PRN, AUX, NUL, COM0-9, LPT0-9), whatever follows
// after a dot and in any letter case.
bool IsReservedWindowsName(std::string_view name);

// A name an import may write: 1 to 120 characters from A-Z a-z 0-9 . _ -, not "." or "..",
// no reserved Windows name, no dot at its end. Such a name never leaves its folder.
bool IsSafeFileName(std::string_view name);

}  // namespace formats
