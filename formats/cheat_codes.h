#pragma once
// Lists of PlayStation cheat codes, as players hold them, read as constant writes into the
// console's 2 MiB main RAM.

#include <cstdint>
#include <span>
#include <vector>

#include "formats/format_error.h"
#include "formats/patch_records.h"

namespace formats {

inline constexpr std::uint32_t kRamSize = 0x200000;

// The runs of bytes that the list's codes write, by RAM offset: `80aaaaaa dddd` (16 bits,
// little-endian), `30aaaaaa 00dd` (8 bits) and the slide `5000nnss vvvv` followed by an 80 or 30
// code (nn writes, the address stepped by ss, the value by vvvv). A text line names the codes
// below it (each run gets the title of the code that wrote its first byte); a later code wins
// on a byte written twice, and writes that touch join into one run. Blanks, tabs and the
// separators + - : = , between the two numbers, CRLF and lower-case digits are fine. Any other
// code type, and any write outside the RAM, refuses the whole list, naming every such line.
FormatResult<std::vector<Run>> ReadCheatCodes(std::span<const std::uint8_t> text);

}  // namespace formats
