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

std::vector<unsigned char*> MapMemoryFileViews(std::size_t size, int views) {
  const auto wide = static_cast<unsigned long long>(size);
  const HANDLE section =
      ::CreateFileMappingA(INVALID_HANDLE_VALUE, nullptr, PAGE_READWRITE,
                           static_cast<DWORD>(wide >> 32), static_cast<DWORD>(wide), nullptr);
  if (section == nullptr) return {};
  std::vector<unsigned char*> mapped;
  for (int i = 0; i < views; ++i) {
    void* view = ::MapViewOfFile(section, FILE_MAP_ALL_ACCESS, 0, 0, size);
    if (view == nullptr) {
      mapped.clear();
      break;
    }
    mapped.push_back(static_cast<unsigned char*>(view));
  }
  // The views keep the section alive.
  ::CloseHandle(section);
  return mapped;
}

}  // namespace platform
