// NextWordHit with SSE2: 64 bytes compared with every key per step, one branch per step.

#include <emmintrin.h>

#include <cstring>

#include "locator/word_scan.h"

namespace locator {
namespace {

constexpr std::uint64_t kStepBytes = 64;

std::uint32_t WordAt(const unsigned char* bytes) {
  std::uint32_t word;
  std::memcpy(&word, bytes, sizeof word);
  return word;
}

template <std::size_t Keys>
__m128i Matches(__m128i words, const __m128i (&keys)[Keys]) {
  __m128i hit = _mm_cmpeq_epi32(words, keys[0]);
  for (std::size_t k = 1; k < Keys; ++k) hit = _mm_or_si128(hit, _mm_cmpeq_epi32(words, keys[k]));
  return hit;
}

template <std::size_t Keys>
bool StepHoldsKey(const unsigned char* step, const __m128i (&keys)[Keys]) {
  const auto at = [step](int i) {
    return _mm_loadu_si128(reinterpret_cast<const __m128i*>(step + 16 * i));
  };
  const __m128i hit = _mm_or_si128(_mm_or_si128(Matches(at(0), keys), Matches(at(1), keys)),
                                   _mm_or_si128(Matches(at(2), keys), Matches(at(3), keys)));
  return _mm_movemask_epi8(hit) != 0;
}

// Skips the steps of 64 bytes that hold no key; the offset of the first step that may.
template <std::size_t Keys>
std::uint64_t SkipSteps(const unsigned char* bytes, std::uint64_t offset, std::uint64_t end,
                        std::span<const std::uint32_t> keys) {
  __m128i wanted[Keys];
  for (std::size_t k = 0; k < Keys; ++k) {
    wanted[k] = _mm_set1_epi32(static_cast<int>(keys[k < keys.size() ? k : 0]));
  }
  while (offset + kStepBytes <= end && !StepHoldsKey(bytes + offset, wanted)) offset += kStepBytes;
  return offset;
}

}  // namespace

std::uint64_t NextWordHit(const unsigned char* bytes, std::uint64_t from, std::uint64_t end,
                          std::span<const std::uint32_t> keys) {
  std::uint64_t offset = keys.size() <= 2 ? SkipSteps<2>(bytes, from, end, keys)
                                          : SkipSteps<kMostWordKeys>(bytes, from, end, keys);
  for (; offset < end; offset += 4) {
    const std::uint32_t word = WordAt(bytes + offset);
    for (const std::uint32_t key : keys) {
      if (word == key) return offset;
    }
  }
  return end;
}

}  // namespace locator
