#pragma once
// The search for the marker texts that the test program writes into the emulated main RAM: a
// walk over the emulator's memory regions, and the rule that turns the markers found into the
// host address of the main RAM.

#include <array>
#include <cstdint>
#include <limits>
#include <system_error>

#include "locator/marker_search.h"
#include "locator/piece_reader.h"
#include "platform/console.h"
#include "platform/process.h"

namespace locator {

// Host addresses are as wide as this build's pointers.
inline constexpr std::uint64_t kHostAddressMask = std::numeric_limits<std::uintptr_t>::max();

// Where each marker was seen: 0 not yet, all ones (in the host address width) more than once,
// else the host address of its first byte.
class FoundSlots {
 public:
  explicit FoundSlots(std::uint64_t hostAddressMask = kHostAddressMask) : mask_(hostAddressMask) {}

  void Record(std::size_t marker, std::uint64_t address);
  // Takes in what a region held, as if each sighting had been recorded on its own.
  void Record(const RegionFinds& finds);
  std::uint64_t operator[](std::size_t marker) const { return slots_[marker]; }
  std::uint64_t SeenMoreThanOnce() const { return mask_; }
  std::uint64_t HostAddressMask() const { return mask_; }

 private:
  std::uint64_t mask_;
  std::array<std::uint64_t, kMarkers.size()> slots_{};
};

// The longest thing a search looks for: a marker, or a window of the game's code.
inline constexpr std::uint64_t kLongestFind = 32;
static_assert(kMarkerLength <= kLongestFind);
// Pieces overlap by this much: whatever a search looks for and straddles a border begins at most
// this far before it (finds begin at multiples of 4).
inline constexpr std::uint64_t kPieceOverlap = kLongestFind - kMarkerAlignment;

// What the walk does with the regions it reads. A region comes piece by piece; what is found in
// it is kept apart until the whole region was read (Commit), and none of it counts when some piece
// could not be read (Unreadable).
class RegionSearch {
 public:
  virtual ~RegionSearch() = default;
  // A piece of `region`: what begins in its first `piece.Starts` bytes belongs to this piece.
  virtual void Search(const platform::MemoryRegion& region, const Piece& piece) = 0;
  // The whole region was read: what was found in it counts.
  virtual void Commit(const platform::MemoryRegion& region) = 0;
  // A piece of the region could not be read: `bytesRead` of its bytes were, for `reason` where
  // the system gave one. Nothing found in the region counts.
  virtual void Unreadable(const platform::MemoryRegion& region, std::uint64_t bytesRead,
                          std::error_code reason) = 0;
};

// Walks the regions from address 0 up to the highest application address, all from one map of
// the process, and searches each committed region of at least 2 MiB piece by piece. A region
// that cannot be read in full is reported with the line "Err!", and nothing found in it counts.
// Failures other than that propagate.
void ScanMemory(platform::ProcessMemory& memory, platform::Console& out, RegionSearch& search);
// The same with the markers' search into `slots`.
void ScanMemory(platform::ProcessMemory& memory, platform::Console& out, FoundSlots& slots);

// The start marker's address when the end marker lies exactly 2 MiB - 16 bytes after it (in the
// host address width); 0 otherwise, and always when a marker was seen twice.
std::uint64_t MainRamStart(const FoundSlots& slots);

}  // namespace locator
