#pragma once
// The simplest use of the locator's walk, kept for the tests: both markers' first sightings in
// slots, and the rule of one start and one end marker 2 MiB - 16 bytes apart. The tests of the walk
// read what it found through these; the locator itself groups every sighting into candidates.

#include <algorithm>
#include <array>
#include <cstdint>
#include <system_error>

#include "locator/marker_scan.h"
#include "locator/marker_search.h"
#include "platform/console.h"
#include "platform/process.h"

namespace testing_support {

// What one region holds of each searched marker: where it was seen first and whether it was seen
// again.
class RegionFinds {
 public:
  void Record(std::size_t marker, std::uint64_t address) {
    Sightings& sightings = seen_[marker];
    if (sightings.Count == 0) sightings.First = address;
    sightings.Count = std::min(sightings.Count + 1, 2u);
  }
  bool Seen(std::size_t marker) const { return seen_[marker].Count > 0; }
  bool SeenMoreThanOnce(std::size_t marker) const { return seen_[marker].Count > 1; }
  std::uint64_t FirstAddress(std::size_t marker) const { return seen_[marker].First; }

 private:
  struct Sightings {
    std::uint64_t First = 0;
    unsigned Count = 0;  // 0, 1 or 2 (for two and more)
  };
  std::array<Sightings, locator::kSearchedMarkers> seen_{};
};

// Where each marker was seen: 0 not yet, all ones (in the host address width) more than once,
// else the host address of its first byte.
class FoundSlots {
 public:
  explicit FoundSlots(std::uint64_t hostAddressMask = locator::kHostAddressMask)
      : mask_(hostAddressMask) {}

  void Record(std::size_t marker, std::uint64_t address) {
    std::uint64_t& slot = slots_[marker];
    slot = slot == 0 ? address & mask_ : SeenMoreThanOnce();
  }
  // Takes in what a region held, as if each sighting had been recorded on its own.
  void Record(const RegionFinds& finds) {
    for (std::size_t marker = 0; marker < locator::kSearchedMarkers; ++marker) {
      if (finds.Seen(marker)) Record(marker, finds.FirstAddress(marker));
      if (finds.SeenMoreThanOnce(marker)) Record(marker, finds.FirstAddress(marker));
    }
  }
  std::uint64_t operator[](std::size_t marker) const { return slots_[marker]; }
  std::uint64_t SeenMoreThanOnce() const { return mask_; }
  std::uint64_t HostAddressMask() const { return mask_; }

 private:
  std::uint64_t mask_;
  std::array<std::uint64_t, locator::kMarkers.size()> slots_{};
};

// The markers of one region, into the slots once the whole region was read.
class SlotSearch final : public locator::RegionSearch {
 public:
  explicit SlotSearch(FoundSlots& slots) : slots_(slots) {}
  void Search(const platform::MemoryRegion&, const locator::Piece& piece) override {
    locator::FindMarkersInBytes(
        piece.Bytes, piece.Length, piece.Starts, piece.Address,
        [this](std::size_t marker, std::uint64_t address) { finds_.Record(marker, address); });
  }
  void Commit(const platform::MemoryRegion&) override {
    slots_.Record(finds_);
    finds_ = {};
  }
  void Unreadable(const platform::MemoryRegion&, const platform::Transfer&) override {
    finds_ = {};
  }

 private:
  FoundSlots& slots_;
  RegionFinds finds_;
};

// The locator's walk with the markers' search into `slots`.
inline void ScanForMarkers(platform::ProcessMemory& memory, platform::Console& out,
                           FoundSlots& slots) {
  SlotSearch search(slots);
  ASSERT_TRUE(locator::ScanMemory(memory, out, search));
}

// The start marker's address when the end marker lies exactly 2 MiB - 16 bytes after it (in the
// host address width); 0 otherwise, and always when a marker was seen twice.
inline std::uint64_t MainRamStart(const FoundSlots& slots) {
  const std::uint64_t start = slots[locator::kStartOfMainRam];
  const std::uint64_t end = slots[locator::kEndOfMainRam];
  if (start == 0 || end == 0) return 0;
  const std::uint64_t distance = (end - start + locator::kMarkerLength) & slots.HostAddressMask();
  return distance == locator::kMainRamSize ? start : 0;
}

}  // namespace testing_support
