#pragma once
// Compressed CD images (ECM, CHD, PBP), which are read only once they are expanded again: told by
// their first bytes and by their names' extensions.

#include <optional>
#include <span>
#include <string_view>

#include "disc/disc_error.h"

namespace disc {

// The refusal for a compressed image, by its first bytes (at least 8 where the file has them).
std::optional<DiscError> CompressedByMagic(std::span<const unsigned char> start);

// The same by a file name's extension (.ecm, .chd, .pbp, any letter case).
std::optional<DiscError> CompressedByName(std::string_view name);

}  // namespace disc
