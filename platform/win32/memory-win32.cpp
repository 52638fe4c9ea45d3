#include "platform/memory.h"
#include "platform/win32/win32.h"

namespace platform {

void* AllocateNoAccessPage() {
  // Committed, so a query reports it as such, yet every read or write of it fails.
  return ::VirtualAlloc(nullptr, 4096, MEM_RESERVE | MEM_COMMIT, PAGE_NOACCESS);
}

void* AllocateUnreadableRegion(std::size_t size) {
  return ::VirtualAlloc(nullptr, size, MEM_RESERVE | MEM_COMMIT, PAGE_NOACCESS);
}

}  // namespace platform
