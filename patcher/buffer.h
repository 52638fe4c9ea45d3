#pragma once
// Memory blocks that hold one whole source (or backup) at a time.

#include <cstdint>
#include <memory>

namespace patcher {

using Buffer = std::unique_ptr<char[]>;

// An uninitialised block of `size` bytes; nullptr when one block cannot hold that many. A size
// is never cut down to a smaller count.
Buffer TryAllocateBuffer(std::int64_t size);

// The same, throwing std::bad_alloc instead of giving nullptr.
Buffer AllocateBuffer(std::int64_t size);

}  // namespace patcher
