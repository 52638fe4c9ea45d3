#include <sys/mman.h>
#include <unistd.h>

#include <cstddef>

#include "platform/memory.h"

namespace platform {

void* AllocateNoAccessPage() {
  const long pageSize = ::sysconf(_SC_PAGESIZE);
  void* page = ::mmap(nullptr, static_cast<std::size_t>(pageSize > 0 ? pageSize : 4096), PROT_NONE,
                      MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
  return page == MAP_FAILED ? nullptr : page;
}

void* AllocateUnreadableRegion(std::size_t size) {
  // Every page lies beyond the end of the empty file: the mapping is readable as the memory map
  // lists it, but no page of it can be brought in, so a read through the mem file fails.
  const int file = ::memfd_create("unreadable", MFD_CLOEXEC);
  if (file < 0) return nullptr;
  void* region = ::mmap(nullptr, size, PROT_READ, MAP_SHARED, file, 0);
  ::close(file);
  return region == MAP_FAILED ? nullptr : region;
}

}  // namespace platform
