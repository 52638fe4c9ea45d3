#pragma once
// Memory blocks for moving bytes: every transfer goes through pieces of at most kChunkBytes, so
// the memory a run needs does not grow with the size of a source.

#include <algorithm>
#include <array>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <utility>

#include "platform/file_stream.h"
#include "platform/result.h"

namespace patcher {

using Buffer = std::unique_ptr<char[]>;

// The largest piece that one step of a transfer moves.
inline constexpr std::int64_t kChunkBytes = std::int64_t{4} << 20;

// An uninitialised block for the pieces of a transfer of `size` bytes (never more than
// kChunkBytes), or not_enough_memory.
platform::Result<Buffer> AllocateChunkBuffer(std::int64_t size);

// `N` such blocks, for the pieces that a comparison reads side by side.
template <std::size_t N>
platform::Result<std::array<Buffer, N>> AllocateChunkBuffers(std::int64_t size) {
  std::array<Buffer, N> blocks;
  for (Buffer& block : blocks) {
    platform::Result<Buffer> allocated = AllocateChunkBuffer(size);
    if (!allocated) return allocated.Error();
    block = std::move(*allocated);
  }
  return blocks;
}

// Reads the next `count` bytes of `file` into `block`: true (go on, for TryEachChunk), or the
// file's failure.
platform::Result<bool> ReadPiece(platform::FileStream& file, Buffer& block, std::int64_t count);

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

// The same for a step that can fail: step returns whether to go on, or its failure, which stops
// the pieces and is handed on.
template <typename Step>
platform::Result<bool> TryEachChunk(std::int64_t size, Step&& step) {
  for (std::int64_t offset = 0; offset < size; offset += kChunkBytes) {
    const platform::Result<bool> more = step(offset, std::min(kChunkBytes, size - offset));
    if (!more || !*more) return more;
  }
  return true;
}

}  // namespace patcher
