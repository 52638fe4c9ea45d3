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

}  // namespace platform
