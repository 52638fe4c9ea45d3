#include <sys/mman.h>
#include <unistd.h>

#include <cstddef>
#include <cstdint>

#include "tests/support/memory.h"

namespace test_support {

void* AllocateUnreadableRegion(std::size_t size) {
  // Every page lies beyond the end of the empty file: the mapping is readable as the memory map
  // lists it, but no page of it can be brought in, so a read through the mem file fails.
  const int file = ::memfd_create("unreadable", MFD_CLOEXEC);
  if (file < 0) return nullptr;
  void* region = ::mmap(nullptr, size, PROT_READ, MAP_SHARED, file, 0);
  ::close(file);
  return region == MAP_FAILED ? nullptr : region;
}

std::intptr_t CreateMemoryFile(std::size_t size) {
  const int file = ::memfd_create("memory-file", MFD_CLOEXEC);
  if (file < 0) return -1;
  if (::ftruncate(file, static_cast<off_t>(size)) != 0) {
    ::close(file);
    return -1;
  }
  return file;
}

}  // namespace test_support
