#pragma once
// The search for the markers in bytes copied from the emulator: at every offset that is a
// multiple of 4, the four 32-bit words of each searched marker, compared at memory speed.

#include <array>
#include <cstdint>
#include <functional>
#include <string_view>

#include "locator/main_ram.h"

namespace locator {

inline constexpr std::size_t kMarkerLength = 16;
inline constexpr std::size_t kMarkerAlignment = 4;

// The markers of the test program, in its order; only the first kSearchedMarkers are searched.
inline constexpr std::array<std::string_view, 4> kMarkers = {
    "!StartOfMainRAM!",
    "!!EndOfMainRAM!!",
    "!StartOfScratch!",
    "!!EndOfScratch!!",
};
inline constexpr std::size_t kStartOfMainRam = 0;
inline constexpr std::size_t kEndOfMainRam = 1;
inline constexpr std::size_t kSearchedMarkers = 2;

// No searched marker holds a zero byte, so memory that holds only zeros holds no marker either.
inline constexpr bool kMarkersHoldNoZeroByte = [] {
  for (std::size_t marker = 0; marker < kSearchedMarkers; ++marker) {
    if (kMarkers[marker].find('\0') != std::string_view::npos) return false;
  }
  return true;
}();
static_assert(kMarkersHoldNoZeroByte);

// Searches `length` bytes of the process that begin at `address` (a region's base, or a piece of
// a region that begins a multiple of 4 bytes after the base). Markers may begin at the offsets
// 0, 4, 8, ... below `starts` that leave room for a whole marker within `length`.
using MarkerFound = std::function<void(std::size_t marker, std::uint64_t address)>;
void FindMarkersInBytes(const unsigned char* bytes, std::uint64_t length, std::uint64_t starts,
                        std::uint64_t address, const MarkerFound& found);

}  // namespace locator
