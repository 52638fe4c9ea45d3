#include "locator/marker_search.h"

#include <algorithm>
#include <cstring>

#include "locator/word_scan.h"

namespace locator {
namespace {

using MarkerWords = std::array<std::uint32_t, kMarkerLength / 4>;

// A word as the machine loads it; the marker words are loaded the same way, so that the
// comparison is one of bytes.
std::uint32_t WordAt(const unsigned char* bytes) {
  std::uint32_t word;
  std::memcpy(&word, bytes, sizeof word);
  return word;
}

MarkerWords WordsOf(std::string_view marker) {
  MarkerWords words{};
  for (std::size_t i = 0; i < words.size(); ++i) {
    words[i] = WordAt(reinterpret_cast<const unsigned char*>(marker.data()) + 4 * i);
  }
  return words;
}

const std::array<MarkerWords, kSearchedMarkers>& SearchedMarkerWords() {
  static const std::array<MarkerWords, kSearchedMarkers> words = {
      WordsOf(kMarkers[kStartOfMainRam]),
      WordsOf(kMarkers[kEndOfMainRam]),
  };
  return words;
}

// Word by word, stopping at the first unequal one.
bool MarkerAt(const unsigned char* bytes, const MarkerWords& marker) {
  for (std::size_t i = 0; i < marker.size(); ++i) {
    if (WordAt(bytes + 4 * i) != marker[i]) return false;
  }
  return true;
}

void CheckOffset(const unsigned char* bytes, std::uint64_t offset, std::uint64_t address,
                 const MarkerFound& found) {
  const auto& markers = SearchedMarkerWords();
  for (std::size_t marker = 0; marker < markers.size(); ++marker) {
    if (MarkerAt(bytes + offset, markers[marker])) found(marker, address + offset);
  }
}

}  // namespace

void FindMarkersInBytes(const unsigned char* bytes, std::uint64_t length, std::uint64_t starts,
                        std::uint64_t address, const MarkerFound& found) {
  if (length < kMarkerLength) return;
  // Offsets below `end` start a whole marker.
  const std::uint64_t end = std::min(starts, length - kMarkerLength + 1);
  const auto& markers = SearchedMarkerWords();
  const std::uint32_t firstWords[] = {markers[0][0], markers[1][0]};
  for (std::uint64_t offset = NextWordHit(bytes, 0, end, firstWords); offset < end;
       offset = NextWordHit(bytes, offset + 4, end, firstWords)) {
    CheckOffset(bytes, offset, address, found);
  }
}

}  // namespace locator
