#include "patcher/buffer.h"

#include <algorithm>
#include <cstddef>
#include <cstring>
#include <new>
#include <system_error>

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

platform::Result<Buffer> AllocateChunkBuffer(std::int64_t size) {
  const auto bytes = static_cast<std::size_t>(std::clamp<std::int64_t>(size, 1, kChunkBytes));
  Buffer block(new (std::nothrow) char[bytes]);
  if (!block) return std::make_error_code(std::errc::not_enough_memory);
  return block;
}

platform::Result<bool> ReadPiece(platform::FileStream& file, Buffer& block, std::int64_t count) {
  if (const platform::Result<void> read = file.ReadExact(block.get(), count); !read) {
    return read.Error();
  }
  return true;
}

}  // namespace patcher
