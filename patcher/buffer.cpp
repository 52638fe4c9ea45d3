#include "patcher/buffer.h"

#include <algorithm>
#include <cstddef>
#include <cstring>
#include <new>
#include <utility>

namespace patcher {

Buffer TryAllocateBuffer(std::int64_t size) {
  if (size < 0 || !std::in_range<std::ptrdiff_t>(size)) return nullptr;
  return Buffer(new (std::nothrow) char[static_cast<std::size_t>(size)]);
}

Buffer AllocateBuffer(std::int64_t size) {
  Buffer buffer = TryAllocateBuffer(size);
  if (!buffer) throw std::bad_alloc();
  return buffer;
}

}  // namespace patcher

namespace patcher {

std::uint64_t ContinueDigest(std::uint64_t digest, const void* bytes, std::int64_t count) {
  constexpr std::uint64_t kPrime = 0x100000001b3ull;
  const auto* at = static_cast<const unsigned char*>(bytes);
  const auto length = static_cast<std::size_t>(count);
  std::size_t index = 0;
  for (; index + 8 <= length; index += 8) {
    std::uint64_t word;
    std::memcpy(&word, at + index, 8);
    digest = (digest ^ word) * kPrime;
    digest ^= digest >> 29;
  }
  for (; index < length; ++index) digest = (digest ^ at[index]) * kPrime;
  return digest;
}

Buffer AllocateChunkBuffer(std::int64_t size) {
  return AllocateBuffer(std::clamp<std::int64_t>(size, 1, kChunkBytes));
}

}  // namespace patcher
