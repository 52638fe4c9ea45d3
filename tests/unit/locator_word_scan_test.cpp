// The searches' inner loop, the build's own (SSE2 on x86) and the portable one, against a plain
// word-by-word search.

#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <vector>

#include "locator/word_scan.h"

namespace {

using Search = std::uint64_t (*)(const unsigned char*, std::uint64_t, std::uint64_t,
                                 std::span<const std::uint32_t>);

std::uint64_t PlainNextHit(const unsigned char* bytes, std::uint64_t from, std::uint64_t end,
                           std::span<const std::uint32_t> keys) {
  for (std::uint64_t offset = from; offset < end; offset += 4) {
    std::uint32_t word;
    std::memcpy(&word, bytes + offset, 4);
    for (const std::uint32_t key : keys) {
      if (word == key) return offset;
    }
  }
  return end;
}

// Every hit from `from` on, as a search walks them.
std::vector<std::uint64_t> Hits(Search search, const std::vector<unsigned char>& bytes,
                                std::uint64_t from, std::uint64_t end,
                                std::span<const std::uint32_t> keys) {
  std::vector<std::uint64_t> hits;
  for (std::uint64_t at = search(bytes.data(), from, end, keys); at < end;
       at = search(bytes.data(), at + 4, end, keys)) {
    hits.push_back(at);
  }
  return hits;
}

TEST(NextWordHit, FindsWhatAPlainSearchFindsWithOneToFourKeys) {
  // 1 KiB of words that are all different from the keys, then keys planted at places around the
  // 64-byte steps: first word, last word, a step's end, the tail, and one key's bytes split
  // across two words (no hit).
  std::vector<unsigned char> bytes(1024 + 3);
  for (std::size_t i = 0; i < bytes.size(); ++i) bytes[i] = static_cast<unsigned char>(i * 7 + 1);
  const std::uint32_t keys[] = {0xA1B2C3D4, 0x11223344, 0xCAFEBABE, 0x0F0F0F0F};
  const auto plant = [&](std::size_t at, std::uint32_t key) { std::memcpy(&bytes[at], &key, 4); };
  plant(0, keys[0]);
  plant(60, keys[1]);
  plant(64, keys[2]);
  plant(508, keys[3]);
  plant(702, keys[0]);  // not at a multiple of 4
  plant(1016, keys[1]);
  plant(1020, keys[2]);  // the last word
  for (const Search search : {&locator::NextWordHit, &locator::PortableNextWordHit}) {
    for (std::size_t count = 1; count <= locator::kMostWordKeys; ++count) {
      const std::span<const std::uint32_t> some(keys, count);
      for (const std::uint64_t from : {0u, 4u, 64u, 512u}) {
        for (const std::uint64_t end : {1024u, 1020u, 1000u, 68u, 0u}) {
          if (end < from) continue;
          EXPECT_EQ(Hits(search, bytes, from, end, some),
                    Hits(&PlainNextHit, bytes, from, end, some))
              << count << " keys, from " << from << " to " << end;
        }
      }
    }
  }
  EXPECT_EQ(Hits(&locator::NextWordHit, bytes, 0, 1024, keys),
            (std::vector<std::uint64_t>{0, 60, 64, 508, 1016, 1020}));
}

}  // namespace
