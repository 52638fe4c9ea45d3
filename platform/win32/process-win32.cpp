#include <cstdint>
#include <cstring>
#include <cwchar>
#include <limits>

#include "platform/process.h"
#include "platform/win32/encoding-win32.h"
#include "platform/win32/errors-win32.h"
#include "platform/win32/win32.h"

namespace platform {

namespace {

// The region record of a memory query; 28 bytes on 32-bit Windows.
static_assert(sizeof(void*) != 4 || sizeof(MEMORY_BASIC_INFORMATION) == 28);

// An address or count that a pointer of this flavour cannot carry is never reduced to another.
bool FitsPointer(std::uint64_t value) {
  return value <= std::numeric_limits<std::uintptr_t>::max();
}

void* Pointer(std::uint64_t address) {
  return reinterpret_cast<void*>(static_cast<std::uintptr_t>(address));
}

std::uint64_t Address(const void* pointer) {
  return reinterpret_cast<std::uintptr_t>(pointer);
}

RegionState StateOf(DWORD state) {
  if (state == MEM_COMMIT) return RegionState::Committed;
  if (state == MEM_RESERVE) return RegionState::Reserved;
  return RegionState::Free;
}

// The wide entry, so that names beyond the ANSI code page arrive whole, as UTF-8.
std::string ExeName(const PROCESSENTRY32W& entry) {
  const std::size_t length = ::wcsnlen(entry.szExeFile, sizeof entry.szExeFile / sizeof(wchar_t));
  return Utf8(std::wstring_view(entry.szExeFile, length));
}

// The system answers each query region by region, so a walk is linear without a picture of its
// own.
class WindowsMemoryMap final : public MemoryMap {
 public:
  explicit WindowsMemoryMap(HANDLE process) : process_(process) {}

  Result<MemoryRegion> Query(std::uint64_t address) const override {
    if (!FitsPointer(address)) return std::make_error_code(std::errc::invalid_argument);
    MEMORY_BASIC_INFORMATION info;
    if (::VirtualQueryEx(process_, Pointer(address), &info, sizeof info) == 0) {
      return LastWindowsError();
    }
    MemoryRegion region{Address(info.BaseAddress), info.RegionSize, StateOf(info.State), {}};
    region.Mapping.MappedView = info.Type == MEM_MAPPED;
    return region;
  }

  std::uint64_t HighestApplicationAddress() const override {
    SYSTEM_INFO info;
    ::GetSystemInfo(&info);
    return Address(info.lpMaximumApplicationAddress);
  }

 private:
  HANDLE process_;
};

class WindowsProcessMemory final : public ProcessMemory {
 public:
  explicit WindowsProcessMemory(HANDLE process) : process_(process) {}
  ~WindowsProcessMemory() override { ::CloseHandle(process_); }
  WindowsProcessMemory(const WindowsProcessMemory&) = delete;
  WindowsProcessMemory& operator=(const WindowsProcessMemory&) = delete;

  // The system keeps to the page protection itself: no map is needed for a transfer.
  Transfer Read(std::uint64_t address, void* buffer, std::uint64_t count) override {
    if (!FitsPointer(address) || !FitsPointer(count)) return {};
    SIZE_T done = 0;
    const BOOL whole =
        ::ReadProcessMemory(process_, Pointer(address), buffer, static_cast<SIZE_T>(count), &done);
    return Moved(whole, done);
  }

  Transfer Write(std::uint64_t address, const void* buffer, std::uint64_t count) override {
    if (!FitsPointer(address) || !FitsPointer(count)) return {};
    SIZE_T done = 0;
    const BOOL whole =
        ::WriteProcessMemory(process_, Pointer(address), buffer, static_cast<SIZE_T>(count), &done);
    return Moved(whole, done);
  }

  std::unique_ptr<MemoryMap> Map() override { return std::make_unique<WindowsMemoryMap>(process_); }

 private:
  // A transfer call's outcome: the bytes it moved, and the system's reason where it failed.
  static Transfer Moved(BOOL whole, SIZE_T done) {
    return {done, whole ? std::error_code() : LastWindowsError()};
  }

  HANDLE process_;
};

}  // namespace

ProcessList ListProcesses() {
  const HANDLE snapshot = ::CreateToolhelp32Snapshot(TH32CS_SNAPPROCESS, 0);
  PROCESSENTRY32W entry;
  std::memset(&entry, 0, sizeof entry);
  entry.dwSize = sizeof entry;
  // A refused snapshot shows up as a failing first call.
  if (!::Process32FirstW(snapshot, &entry)) {
    const std::error_code error = LastWindowsError();
    if (snapshot != INVALID_HANDLE_VALUE) ::CloseHandle(snapshot);
    return error;
  }
  // The idle process (id 0, the first entry on Windows) is no program; under Wine the first
  // entry is the oldest real program, and it is listed.
  std::vector<ProcessEntry> processes;
  do {
    if (entry.th32ProcessID != 0) processes.push_back({entry.th32ProcessID, ExeName(entry)});
  } while (::Process32NextW(snapshot, &entry));
  ::CloseHandle(snapshot);
  return processes;
}

std::uint32_t CurrentProcessId() {
  return ::GetCurrentProcessId();
}

OpenedProcess OpenProcessMemory(std::uint32_t id, std::uint32_t access) {
  const HANDLE process = ::OpenProcess(access, FALSE, id);
  if (process == nullptr) {
    const DWORD code = ::GetLastError();
    // OpenProcess calls an id that names no process an invalid parameter.
    if (code == ERROR_INVALID_PARAMETER) return std::make_error_code(std::errc::no_such_process);
    return ErrorFromWindows(code);
  }
  return std::unique_ptr<ProcessMemory>(std::make_unique<WindowsProcessMemory>(process));
}

}  // namespace platform
