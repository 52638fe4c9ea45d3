// NextWordHit for targets without SSE2.

#include "locator/word_scan.h"

namespace locator {

std::uint64_t NextWordHit(const unsigned char* bytes, std::uint64_t from, std::uint64_t end,
                          std::span<const std::uint32_t> keys) {
  return PortableNextWordHit(bytes, from, end, keys);
}

}  // namespace locator
