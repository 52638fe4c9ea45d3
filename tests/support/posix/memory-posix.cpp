#include <sys/mman.h>
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <vector>

#include "tests/support/memory.h"

namespace test_support {

namespace {

std::size_t PageSize() {
  const long pageSize = ::sysconf(_SC_PAGESIZE);
  return static_cast<std::size_t>(pageSize > 0 ? pageSize : 4096);
}

void* MapAnonymous(std::size_t size, int protection) {
  void* region = ::mmap(nullptr, size, protection, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
  return region == MAP_FAILED ? nullptr : region;
}

}  // namespace

void* AllocateNoAccessPage() {
  return MapAnonymous(PageSize(), PROT_NONE);
}

void* AllocateFreshMemory(std::size_t size) {
  return MapAnonymous(size, PROT_READ | PROT_WRITE);
}

void* AllocateFreshMemoryAtTop(std::size_t size) {
  return AllocateFreshMemory(size);
}

bool AllocateSmallRegions(std::size_t count) {
  // One mapping of `count` pages, every other page read-only: neighbours that differ in
  // protection stay mappings of their own.
  const std::size_t page = PageSize();
  auto* pages = static_cast<unsigned char*>(MapAnonymous(count * page, PROT_READ | PROT_WRITE));
  if (pages == nullptr) return false;
  for (std::size_t i = 1; i < count; i += 2) {
    if (::mprotect(pages + i * page, page, PROT_READ) != 0) return false;
  }
  return true;
}

void* MapMemoryFileView(std::intptr_t file, std::size_t offset, std::size_t size) {
  // A no-access page behind the view keeps it apart from a view mapped next to it, which would
  // otherwise join it where the file offsets run on.
  auto* place = static_cast<unsigned char*>(MapAnonymous(size + PageSize(), PROT_NONE));
  if (place == nullptr) return nullptr;
  void* view = ::mmap(place, size, PROT_READ | PROT_WRITE, MAP_SHARED | MAP_FIXED,
                      static_cast<int>(file), static_cast<off_t>(offset));
  return view == MAP_FAILED ? nullptr : view;
}

std::vector<unsigned char*> MapMemoryFileViews(std::size_t size, int views) {
  const std::intptr_t file = CreateMemoryFile(size);
  if (file < 0) return {};
  std::vector<unsigned char*> mapped;
  for (int i = 0; i < views; ++i) {
    void* view = MapMemoryFileView(file, 0, size);
    if (view == nullptr) {
      mapped.clear();
      break;
    }
    mapped.push_back(static_cast<unsigned char*>(view));
  }
  // The views keep the file alive.
  ::close(static_cast<int>(file));
  return mapped;
}

}  // namespace test_support
