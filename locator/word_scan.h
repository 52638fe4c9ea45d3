#pragma once
// The inner loop of the marker and code searches: the next place in a run of bytes where a 32-bit
// word, at an offset that is a multiple of 4, equals one of a few keys. It has to keep up with the
// memory read, so NextWordHit comes from one of two files, chosen by the target's instructions:
// word_scan/sse2.cpp (64 bytes at a time) where the target has SSE2, word_scan/portable_only.cpp
// otherwise, which hands on to the portable search that every build has.

#include <cstdint>
#include <span>

namespace locator {

inline constexpr std::size_t kMostWordKeys = 4;

// The lowest offset from `from` on (a multiple of 4 apart from it), below `end`, whose 32-bit
// word (as the machine loads it) equals one of the 1 to kMostWordKeys keys; `end` when there is
// none. The words read lie below `end` + 3.
std::uint64_t NextWordHit(const unsigned char* bytes, std::uint64_t from, std::uint64_t end,
                          std::span<const std::uint32_t> keys);

// The same in portable code: blocks of words without a branch inside, which the compiler may turn
// into vector compares where the target has any.
std::uint64_t PortableNextWordHit(const unsigned char* bytes, std::uint64_t from, std::uint64_t end,
                                  std::span<const std::uint32_t> keys);

}  // namespace locator
