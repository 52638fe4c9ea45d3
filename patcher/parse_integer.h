#pragma once
// The number syntax of offsets: decimal, or hexadecimal written as "10h", "$10" or "0x10".

#include <cstdint>
#include <optional>
#include <string_view>

#include "patcher/run_end.h"

namespace patcher {

// The number; nullopt when the text is not one.
std::optional<std::int64_t> TryParseInteger(std::string_view text);
// The same; a text that is not a number ends the run with "wrong integer: ...".
Step<std::int64_t> ParseInteger(std::string_view text);

}  // namespace patcher
