#pragma once
// The search for the marker texts that the test program writes into the emulated main RAM: a
// walk over the emulator's memory regions, and the rule that turns the markers found into the
// host address of the main RAM.

#include <array>
#include <cstdint>
#include <functional>
#include <limits>
#include <string_view>
#include <system_error>

#include "platform/console.h"
#include "platform/process.h"

namespace locator {

inline constexpr std::uint64_t kMainRamSize = 0x200000;
inline constexpr std::size_t kMarkerLength = 16;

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

// Host addresses are as wide as this build's pointers.
inline constexpr std::uint64_t kHostAddressMask = std::numeric_limits<std::uintptr_t>::max();

// Where each marker was seen: 0 not yet, all ones (in the host address width) more than once,
// else the host address of its first byte.
class FoundSlots {
 public:
  explicit FoundSlots(std::uint64_t hostAddressMask = kHostAddressMask) : mask_(hostAddressMask) {}

  void Record(std::size_t marker, std::uint64_t address);
  std::uint64_t operator[](std::size_t marker) const { return slots_[marker]; }
  std::uint64_t SeenMoreThanOnce() const { return mask_; }
  std::uint64_t HostAddressMask() const { return mask_; }

 private:
  std::uint64_t mask_;
  std::array<std::uint64_t, kMarkers.size()> slots_{};
};

// Searches a copy of the region at `base`: the searched markers at every offset that is a
// multiple of 4 and leaves room for a whole marker.
void SearchRegion(const unsigned char* bytes, std::uint64_t size, std::uint64_t base,
                  FoundSlots& slots);

// What the walk does with each region it reads.
class RegionSearch {
 public:
  virtual ~RegionSearch() = default;
  // A copy of the whole region.
  virtual void Search(const platform::MemoryRegion& region, const unsigned char* bytes) = 0;
  // A region that could not be read in full: `bytesRead` of its bytes, for `reason` where the
  // system gave one.
  virtual void Unreadable(const platform::MemoryRegion&, std::uint64_t /*bytesRead*/,
                          std::error_code /*reason*/) {}
};

// Walks the regions from address 0 up to the highest application address and searches each
// committed region of at least 2 MiB, read whole in one go. A region that cannot be read in full
// is reported with the line "Err!" and passed over. Failures other than that propagate.
void ScanMemory(platform::ProcessMemory& memory, platform::Console& out, RegionSearch& search);
// The same with the markers' search into `slots`.
void ScanMemory(platform::ProcessMemory& memory, platform::Console& out, FoundSlots& slots);

// Calls `found(marker, address)` for every searched marker at every offset that is a multiple of
// 4 and leaves room for a whole marker.
void ForEachMarker(const unsigned char* bytes, std::uint64_t size, std::uint64_t base,
                   const std::function<void(std::size_t, std::uint64_t)>& found);

// The start marker's address when the end marker lies exactly 2 MiB - 16 bytes after it (in the
// host address width); 0 otherwise, and always when a marker was seen twice.
std::uint64_t MainRamStart(const FoundSlots& slots);

}  // namespace locator
