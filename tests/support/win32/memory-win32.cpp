#include <cstdint>
#include <vector>

#include "platform/win32/win32.h"
#include "tests/support/memory.h"

namespace test_support {

void* AllocateNoAccessPage() {
  // Committed, so a query reports it as such, yet every read or write of it fails.
  return ::VirtualAlloc(nullptr, 4096, MEM_RESERVE | MEM_COMMIT, PAGE_NOACCESS);
}

void* AllocateUnreadableRegion(std::size_t size) {
  return ::VirtualAlloc(nullptr, size, MEM_RESERVE | MEM_COMMIT, PAGE_NOACCESS);
}

void* AllocateFreshMemory(std::size_t size) {
  // Committed pages are zero until first touched.
  return ::VirtualAlloc(nullptr, size, MEM_RESERVE | MEM_COMMIT, PAGE_READWRITE);
}

void* AllocateFreshMemoryAtTop(std::size_t size) {
  return ::VirtualAlloc(nullptr, size, MEM_RESERVE | MEM_COMMIT | MEM_TOP_DOWN, PAGE_READWRITE);
}

bool AllocateSmallRegions(std::size_t count) {
  // Every allocation is a region of its own.
  for (std::size_t i = 0; i < count; ++i) {
    if (::VirtualAlloc(nullptr, 4096, MEM_RESERVE | MEM_COMMIT, PAGE_READWRITE) == nullptr) {
      return false;
    }
  }
  return true;
}

std::intptr_t CreateMemoryFile(std::size_t size) {
  const auto wide = static_cast<std::uint64_t>(size);
  const HANDLE section =
      ::CreateFileMappingA(INVALID_HANDLE_VALUE, nullptr, PAGE_READWRITE,
                           static_cast<DWORD>(wide >> 32), static_cast<DWORD>(wide), nullptr);
  return section == nullptr ? -1 : reinterpret_cast<std::intptr_t>(section);
}

void* MapMemoryFileView(std::intptr_t file, std::size_t offset, std::size_t size) {
  // Views are regions of their own.
  const auto wide = static_cast<std::uint64_t>(offset);
  return ::MapViewOfFile(reinterpret_cast<HANDLE>(file), FILE_MAP_WRITE,
                         static_cast<DWORD>(wide >> 32), static_cast<DWORD>(wide), size);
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
  // The views keep the section alive.
  ::CloseHandle(reinterpret_cast<HANDLE>(file));
  return mapped;
}

}  // namespace test_support
