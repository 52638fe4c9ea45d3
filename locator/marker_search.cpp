#include "locator/marker_search.h"

#include <algorithm>
#include <cstring>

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

// Words per block of the first-word filter: the filter has no branch inside a block, so that the
// compiler can compare many words at once.
constexpr std::uint64_t kBlockWords = 16;
constexpr std::uint64_t kBlockBytes = kBlockWords * 4;

// Whether a block of kBlockWords words holds the first word of a searched marker anywhere.
bool BlockHoldsFirstWord(const unsigned char* block, std::uint32_t first0, std::uint32_t first1) {
  bool hit = false;
  for (std::uint64_t i = 0; i < kBlockWords; ++i) {
    const std::uint32_t word = WordAt(block + 4 * i);
    hit |= (word == first0) | (word == first1);
  }
  return hit;
}

void CheckOffsets(const unsigned char* bytes, std::uint64_t from, std::uint64_t to,
                  std::uint64_t address, const MarkerFound& found) {
  const auto& markers = SearchedMarkerWords();
  for (std::uint64_t offset = from; offset < to; offset += 4) {
    for (std::size_t marker = 0; marker < markers.size(); ++marker) {
      if (MarkerAt(bytes + offset, markers[marker])) found(marker, address + offset);
    }
  }
}

}  // namespace

void SearchMarkers(const unsigned char* bytes, std::uint64_t length, std::uint64_t starts,
                   std::uint64_t address, const MarkerFound& found) {
  if (length < kMarkerLength) return;
  // Offsets below `end` start a whole marker.
  const std::uint64_t end = std::min(starts, length - kMarkerLength + 1);
  const auto& markers = SearchedMarkerWords();
  const std::uint32_t first0 = markers[0][0];
  const std::uint32_t first1 = markers[1][0];
  std::uint64_t offset = 0;
  // A block's words all lie within `length`: it ends at least 12 bytes before the last marker does.
  for (; offset + kBlockBytes <= end; offset += kBlockBytes) {
    if (BlockHoldsFirstWord(bytes + offset, first0, first1)) {
      CheckOffsets(bytes, offset, offset + kBlockBytes, address, found);
    }
  }
  CheckOffsets(bytes, offset, end, address, found);
}

}  // namespace locator
