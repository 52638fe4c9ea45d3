#pragma once
// Running processes: the process list, and reading, writing and walking another process's memory.

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <system_error>
#include <vector>

#include "platform/result.h"

namespace platform {

struct ProcessEntry {
  std::uint32_t Id = 0;
  std::string ExeName;  // file name only, without directory
};

// The running processes in system order, without an entry of id 0 (Windows' idle process, the
// first entry there). Windows: the toolhelp snapshot's order. Linux: numeric /proc entries by
// start time, then id. Or why the list cannot be had.
using ProcessList = Result<std::vector<ProcessEntry>>;
ProcessList ListProcesses();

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
  // Linux, as the map tells: whether the mapping is shared ('s') rather than private, the mapped
  // file's device (major << 32 | minor), its inode (0 for anonymous memory) and the file offset
  // of the region's first byte. Views of one file are one memory only where they are shared.
  bool Shared = false;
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

// A stretch of addresses [Start, End).
struct AddressRange {
  std::uint64_t Start = 0;
  std::uint64_t End = 0;
  bool operator==(const AddressRange&) const = default;
};

// The address space of a process as one picture: a walk over its regions asks this, not the
// process, so that the map is taken once per walk (Linux: one read of the map file; Windows:
// each query asks the system, which answers region by region).
class MemoryMap {
 public:
  virtual ~MemoryMap() = default;
  // The region that contains `address`, or why the system cannot tell.
  virtual Result<MemoryRegion> Query(std::uint64_t address) const = 0;
  // Addresses below this one may belong to the application.
  virtual std::uint64_t HighestApplicationAddress() const = 0;
};

// What one transfer of process memory moved. A part of the bytes may move where the rest cannot
// (a region ends or loses its access midway), so the count is the result, not a success flag.
struct Transfer {
  std::uint64_t Bytes = 0;
  std::error_code Error;  // why fewer bytes moved than asked; empty when the system gave no reason
  bool MovedAll(std::uint64_t count) const { return Bytes == count; }
};

class ProcessMemory {
 public:
  virtual ~ProcessMemory() = default;
  // Transfers up to `count` bytes at `address`, in address order until the first that cannot
  // move. Where the system needs the map to keep to page protection, each call takes its own.
  virtual Transfer Read(std::uint64_t address, void* buffer, std::uint64_t count) = 0;
  virtual Transfer Write(std::uint64_t address, const void* buffer, std::uint64_t count) = 0;
  // The address space now.
  virtual std::unique_ptr<MemoryMap> Map() = 0;
  // Read and Write within a map taken before by Map(), so that one picture serves many transfers.
  virtual Transfer ReadWithin(const MemoryMap& map, std::uint64_t address, void* buffer,
                              std::uint64_t count) {
    static_cast<void>(map);
    return Read(address, buffer, count);
  }
  virtual Transfer WriteWithin(const MemoryMap& map, std::uint64_t address, const void* buffer,
                               std::uint64_t count) {
    static_cast<void>(map);
    return Write(address, buffer, count);
  }
  // The stretches of [address, address + count), inside `region`, that the process has never
  // touched: they hold zeros, and a read would only make the system allocate them in the process.
  // In address order, joined where they meet; empty where the system cannot tell (then everything
  // is read).
  virtual std::vector<AddressRange> NeverTouched(const MemoryRegion& region, std::uint64_t address,
                                                 std::uint64_t count) {
    static_cast<void>(region);
    static_cast<void>(address);
    static_cast<void>(count);
    return {};
  }
};

using OpenedProcess = Result<std::unique_ptr<ProcessMemory>>;

// Opens another process with the given access (a combination of ProcessAccess values), or says
// why that access cannot be had: no_such_process, permission_denied, ...
OpenedProcess OpenProcessMemory(std::uint32_t id, std::uint32_t access);

}  // namespace platform
