#include "patcher/buffer.h"

#include <algorithm>
#include <cstddef>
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

Buffer AllocateChunkBuffer(std::int64_t size) {
  return AllocateBuffer(std::clamp<std::int64_t>(size, 1, kChunkBytes));
}

}  // namespace patcher
