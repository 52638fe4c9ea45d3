#pragma once
// Running processes: the process list, and reading, writing and walking another process's memory.

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <system_error>
#include <vector>

namespace platform {

struct ProcessEntry {
  std::uint32_t Id = 0;
  std::string ExeName;  // file name only, without directory
};

// The running processes in system order. Windows: the entries after the first one (the
// Process32First entry is never examined). POSIX: numeric /proc entries by start time, then id.
// nullopt when the list cannot be had.
std::optional<std::vector<ProcessEntry>> ListProcesses();

std::uint32_t CurrentProcessId();

// Access rights, with their Windows values.
enum ProcessAccess : std::uint32_t {
  kProcessVmOperation = 0x08,
  kProcessVmRead = 0x10,
  kProcessVmWrite = 0x20,
  kProcessQueryInformation = 0x400,
};

enum class RegionState { Free, Reserved, Committed };

// What a region is a view of, where the system tells: two views of one object show the same
// memory, and a write through either changes both.
struct MappingIdentity {
  // POSIX: a shared mapping of a file (a memory file included), with the file's device, inode and
  // the file offset of the region's first byte.
  bool SharedFile = false;
  std::uint64_t Device = 0;
  std::uint64_t Inode = 0;
  std::uint64_t Offset = 0;
  // Windows: a view of a section (MEM_MAPPED); which section, the system does not say.
  bool MappedView = false;
};

struct MemoryRegion {
  std::uint64_t Base = 0;
  std::uint64_t Size = 0;
  RegionState State = RegionState::Free;
  MappingIdentity Mapping;
};

class ProcessMemory {
 public:
  virtual ~ProcessMemory() = default;
  // Transfers up to `count` bytes at `address`; returns the number transferred (0 on failure).
  virtual std::uint64_t Read(std::uint64_t address, void* buffer, std::uint64_t count) = 0;
  virtual std::uint64_t Write(std::uint64_t address, const void* buffer, std::uint64_t count) = 0;
  // The region that contains `address`; nullopt when the query fails.
  virtual std::optional<MemoryRegion> Query(std::uint64_t address) = 0;
  // Addresses below this one may belong to the application.
  virtual std::uint64_t HighestApplicationAddress() = 0;
  // Why the last read or write moved fewer bytes than asked; empty when the system gave no reason.
  virtual std::error_code LastTransferError() const { return {}; }
};

// Opens another process with the given access (a combination of ProcessAccess values);
// nullptr when that access cannot be had.
std::unique_ptr<ProcessMemory> OpenProcessMemory(std::uint32_t id, std::uint32_t access);
// The same, with the reason in `error` when it fails.
std::unique_ptr<ProcessMemory> OpenProcessMemoryWithReason(std::uint32_t id, std::uint32_t access,
                                                           std::error_code& error);

}  // namespace platform
