#include <sys/mman.h>
#include <unistd.h>

#include <cstddef>
#include <vector>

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

std::vector<unsigned char*> MapMemoryFileViews(std::size_t size, int views) {
  const int file = ::memfd_create("emulated-ram", MFD_CLOEXEC);
  if (file < 0) return {};
  std::vector<unsigned char*> mapped;
  if (::ftruncate(file, static_cast<off_t>(size)) == 0) {
    for (int i = 0; i < views; ++i) {
      void* view = ::mmap(nullptr, size, PROT_READ | PROT_WRITE, MAP_SHARED, file, 0);
      if (view == MAP_FAILED) {
        mapped.clear();
        break;
      }
      mapped.push_back(static_cast<unsigned char*>(view));
    }
  }
  ::close(file);
  return mapped;
}

}  // namespace platform
