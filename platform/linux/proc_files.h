#pragma once
// Reading the text of /proc files: the process status line, the memory map and the executable
// link. Pure; no OS headers, so the rules can be tested on any text.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/process.h"

namespace platform {

struct ProcStat {
  std::string Command;          // the name between the parentheses
  std::uint64_t StartTime = 0;  // field 22, in clock ticks since boot
};

// /proc/PID/stat: "pid (comm) state ppid ...". The command name may hold blanks and parentheses
// of its own, so the fields are counted from the last ')'. nullopt for a malformed line.
std::optional<ProcStat> ParseProcStat(std::string_view text);

struct ProcMapping {
  std::uint64_t Start = 0;
  std::uint64_t End = 0;  // one past the last byte
  bool Readable = false;
  bool Writable = false;
  bool Executable = false;
  bool Shared = false;       // 's' rather than 'p'
  std::uint64_t Offset = 0;  // in the mapped file
  std::uint64_t Device = 0;  // major << 32 | minor
  std::uint64_t Inode = 0;   // 0 for anonymous memory
};

// Private memory that no file backs: pages that were never touched hold zeros. A page of shared or
// file memory may hold data that this view has not touched yet.
bool IsPrivateAnonymous(const MappingIdentity& mapping);

// /proc/PID/maps: one "start-end perms offset dev inode [path]" line per mapping, in address
// order. nullopt for a malformed line.
std::optional<std::vector<ProcMapping>> ParseProcMaps(std::string_view text);

// The region that contains `address`: a readable mapping is committed, an unreadable one
// reserved; a gap is free from the address to the next mapping, or to the end of the space. A
// mapping's region carries its identity (shared or private, device, inode, file offset). The
// mappings are in address order; the search halves them.
MemoryRegion RegionAt(const std::vector<ProcMapping>& mappings, std::uint64_t address);

// The pages of [start, end) that /proc/PID/pagemap shows neither present nor swapped out: the
// process never touched them (or gave them back), and in private anonymous memory they hold
// zeros. `entries` are the pagemap's entries from the page at `firstPage` on; the stretches are
// cut to [start, end) and joined where they meet.
std::vector<AddressRange> UntouchedPages(const std::vector<std::uint64_t>& entries,
                                         std::uint64_t firstPage, std::uint64_t pageSize,
                                         std::uint64_t start, std::uint64_t end);

enum class MemoryUse { Read, Write };

// How many bytes from `address` on lie in adjoining mappings that allow `use`. The mem file
// itself ignores page protection; this keeps to what Windows allows another process: reading
// needs a readable mapping, writing a writable or executable one (code may be patched), never a
// read-only or no-access one.
std::uint64_t UsableLength(const std::vector<ProcMapping>& mappings, std::uint64_t address,
                           MemoryUse use);

// The executable's file name from the target of /proc/PID/exe: the last path component, without
// the " (deleted)" that marks a removed file.
std::string ExeNameFromLink(std::string_view target);

}  // namespace platform
