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
#include "platform/result.h"

namespace locator {

// Host addresses are as wide as this build's pointers.
inline constexpr std::uint64_t kHostAddressMask = std::numeric_limits<std::uintptr_t>::max();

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
  // A piece of the region could not be read: `read` tells how many of its bytes were, and why
  // no more where the system gave a reason. Nothing found in the region counts.
  virtual void Unreadable(const platform::MemoryRegion& region, const platform::Transfer& read) = 0;
};

// Walks the regions from address 0 up to the highest application address, all from one map of
// the process, and searches each committed region of at least 2 MiB piece by piece, in pieces of
// `pieceSize` bytes (a multiple of 4). A region that cannot be read in full is reported with the
// line "Err!", and nothing found in it counts. An output that takes no "Err!" line ends the walk,
// with the output's error; failures other than those propagate.
[[nodiscard]] platform::Result<void> ScanMemory(platform::ProcessMemory& memory,
                                                platform::Console& out, RegionSearch& search,
                                                std::uint64_t pieceSize = kPieceSize);

}  // namespace locator
