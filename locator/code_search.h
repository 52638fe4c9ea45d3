#pragma once
// Finding the main RAM by the game's own code: a few distinctive windows of the executable's text
// are searched in the emulator's memory, and a place counts once most of the text matches there
// (a running game overwrites some of its data).

#include <cstdint>
#include <span>
#include <vector>

#include "locator/byte_source.h"
#include "locator/marker_scan.h"
#include "locator/psx_executable.h"
#include "locator/ram_candidates.h"

namespace locator {

inline constexpr std::size_t kCodeWindow = 32;
static_assert(kCodeWindow <= kLongestFind, "pieces must overlap enough for a window");

// Offsets into the text of up to three windows of kCodeWindow bytes, one from each third of the
// text where it has room, each the one with the most different byte values; only offsets at
// which the window lies 4-byte aligned in the console's RAM. Refuses a text too small or too
// uniform to be recognised.
Parsed<std::vector<std::size_t>> ChooseWindows(const PsxExecutable& executable);

// Whether `seen` holds at least three quarters of the text's 32-bit words unchanged.
bool MostlyMatches(std::span<const unsigned char> text, std::span<const unsigned char> seen);

// Collects every place where a window lies (at host addresses that are multiples of 4), as the
// RAM start that it implies; only from regions that were read in full.
class CodeSearch final : public RegionSearch {
 public:
  CodeSearch(const PsxExecutable& executable, std::vector<std::size_t> windows,
             std::uint64_t hostAddressMask);
  void Search(const platform::MemoryRegion& region, const Piece& piece) override;
  void Commit(const platform::MemoryRegion&) override { finds_.Commit(); }
  void Unreadable(const platform::MemoryRegion&, const platform::Transfer&) override {
    finds_.Drop();
  }
  const std::vector<Find>& Finds() const { return finds_.Committed(); }

 private:
  const PsxExecutable& executable_;
  std::vector<std::size_t> windows_;
  std::uint64_t mask_;
  StagedFinds finds_;
};

// The finds at whose RAM start most of the text is found when it is read from `memory`; one per
// RAM start, each judged by its surroundings.
std::vector<Find> ConfirmedFinds(const std::vector<Find>& finds, const PsxExecutable& executable,
                                 platform::ProcessMemory& memory);

}  // namespace locator
