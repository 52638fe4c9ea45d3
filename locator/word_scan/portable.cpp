// The portable search for words, in every build.

#include <cstring>

#include "locator/word_scan.h"

namespace locator {
namespace {

constexpr std::uint64_t kBlockWords = 16;
constexpr std::uint64_t kBlockBytes = kBlockWords * 4;

std::uint32_t WordAt(const unsigned char* bytes) {
  std::uint32_t word;
  std::memcpy(&word, bytes, sizeof word);
  return word;
}

bool IsKey(std::uint32_t word, std::span<const std::uint32_t> keys) {
  bool hit = false;
  for (const std::uint32_t key : keys) hit |= word == key;
  return hit;
}

bool BlockHoldsKey(const unsigned char* block, std::span<const std::uint32_t> keys) {
  bool hit = false;
  for (std::uint64_t i = 0; i < kBlockWords; ++i) hit |= IsKey(WordAt(block + 4 * i), keys);
  return hit;
}

}  // namespace

std::uint64_t PortableNextWordHit(const unsigned char* bytes, std::uint64_t from, std::uint64_t end,
                                  std::span<const std::uint32_t> keys) {
  std::uint64_t offset = from;
  while (offset + kBlockBytes <= end && !BlockHoldsKey(bytes + offset, keys)) {
    offset += kBlockBytes;
  }
  for (; offset < end; offset += 4) {
    if (IsKey(WordAt(bytes + offset), keys)) return offset;
  }
  return end;
}

}  // namespace locator
