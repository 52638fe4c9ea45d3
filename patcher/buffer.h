#pragma once
// Memory blocks for moving bytes: every transfer goes through pieces of at most kChunkBytes, so
// the memory a run needs does not grow with the size of a source.

#include <algorithm>
#include <cstdint>
#include <memory>

namespace patcher {

using Buffer = std::unique_ptr<char[]>;

// The largest piece that one step of a transfer moves.
inline constexpr std::int64_t kChunkBytes = std::int64_t{4} << 20;

// An uninitialised block of `size` bytes; nullptr when one block cannot hold that many. A size
// is never cut down to a smaller count.
Buffer TryAllocateBuffer(std::int64_t size);

// The same, throwing std::bad_alloc instead of giving nullptr.
Buffer AllocateBuffer(std::int64_t size);

// A block for the pieces of a transfer of `size` bytes: never more than kChunkBytes.
Buffer AllocateChunkBuffer(std::int64_t size);

// A fingerprint of bytes, continued piece by piece from `digest` (0 to begin): a few bytes changed
// anywhere change it. Not for secrets; fast enough to follow every transfer.
std::uint64_t ContinueDigest(std::uint64_t digest, const void* bytes, std::int64_t count);

// Calls step(offset, count) for the consecutive pieces of [0, size), each at most kChunkBytes;
// stops early when step returns false. Returns whether every piece was stepped through.
template <typename Step>
bool ForEachChunk(std::int64_t size, Step&& step) {
  for (std::int64_t offset = 0; offset < size; offset += kChunkBytes) {
    if (!step(offset, std::min(kChunkBytes, size - offset))) return false;
  }
  return true;
}

}  // namespace patcher
