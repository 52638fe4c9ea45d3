/*
 * Recognises compressed images from one table, either by their first bytes or by the last four
 * characters of a name, and returns the refusal for the kind found.
 */
#include "disc/compressed.h"

#include <algorithm>
#include <cstring>
#include <string>

#include "platform/ascii.h"

namespace disc {
namespace {

struct Kind {
  std::string_view Magic;
  std::string_view Extension;
  DiscError Error;
};

// Two of the magics hold a zero byte, so their length is given outright: built from the bare
// literal, "\0PBP" would be an empty view that matches any file.
constexpr Kind kKinds[] = {
    {std::string_view("ECM\0", 4), ".ecm", DiscError::kEcmImage},
    {"MComprHD", ".chd", DiscError::kChdImage},
    {std::string_view("\0PBP", 4), ".pbp", DiscError::kPbpImage},
};

}  // namespace

std::optional<DiscError> CompressedByMagic(std::span<const unsigned char> start) {
  for (const Kind& kind : kKinds) {
    if (start.size() >= kind.Magic.size() &&
        std::memcmp(start.data(), kind.Magic.data(), kind.Magic.size()) == 0) {
      return kind.Error;
    }
  }
  return std::nullopt;
}

std::optional<DiscError> CompressedByName(std::string_view name) {
  if (name.size() < 4) return std::nullopt;
  const std::string extension = ascii::FoldCase(name.substr(name.size() - 4));
  for (const Kind& kind : kKinds) {
    if (extension == kind.Extension) return kind.Error;
  }
  return std::nullopt;
}

}  // namespace disc
