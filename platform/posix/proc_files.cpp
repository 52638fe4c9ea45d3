#include "platform/posix/proc_files.h"

#include <algorithm>
#include <charconv>
#include <limits>

namespace platform {

namespace {

// Splits off the next word of `text`, up to a blank or line end; "" when none is left.
std::string_view NextWord(std::string_view& text) {
  constexpr std::string_view kBlanks = " \n";
  const std::size_t start = text.find_first_not_of(kBlanks);
  if (start == std::string_view::npos) {
    text = {};
    return {};
  }
  text.remove_prefix(start);
  const std::size_t end = std::min(text.find_first_of(kBlanks), text.size());
  const std::string_view word = text.substr(0, end);
  text.remove_prefix(end);
  return word;
}

// A whole word as an unsigned number in `base`.
std::optional<std::uint64_t> Number(std::string_view word, int base) {
  std::uint64_t value = 0;
  const auto [end, error] = std::from_chars(word.data(), word.data() + word.size(), value, base);
  if (word.empty() || error != std::errc() || end != word.data() + word.size()) return std::nullopt;
  return value;
}

std::optional<ProcMapping> ParseMapsLine(std::string_view line) {
  const std::string_view range = NextWord(line);
  const std::string_view permissions = NextWord(line);
  const std::size_t dash = range.find('-');
  if (dash == std::string_view::npos || permissions.size() < 3) return std::nullopt;
  const std::optional<std::uint64_t> start = Number(range.substr(0, dash), 16);
  const std::optional<std::uint64_t> end = Number(range.substr(dash + 1), 16);
  if (!start || !end || *end < *start) return std::nullopt;
  ProcMapping mapping{*start, *end, permissions[0] == 'r', permissions[1] == 'w',
                      permissions[2] == 'x'};
  // The identity fields; lines without them (as some tests write) are anonymous private memory.
  const std::string_view offset = NextWord(line);
  const std::string_view device = NextWord(line);
  const std::optional<std::uint64_t> inode = Number(NextWord(line), 10);
  const std::size_t colon = device.find(':');
  const std::optional<std::uint64_t> offsetValue = Number(offset, 16);
  if (offsetValue && inode && colon != std::string_view::npos) {
    const std::optional<std::uint64_t> major = Number(device.substr(0, colon), 16);
    const std::optional<std::uint64_t> minor = Number(device.substr(colon + 1), 16);
    if (major && minor) {
      mapping.Shared = permissions.size() >= 4 && permissions[3] == 's';
      mapping.Offset = *offsetValue;
      mapping.Device = *major << 32 | *minor;
      mapping.Inode = *inode;
    }
  }
  return mapping;
}

}  // namespace

std::optional<ProcStat> ParseProcStat(std::string_view text) {
  const std::size_t open = text.find('(');
  const std::size_t close = text.rfind(')');
  if (open == std::string_view::npos || close == std::string_view::npos || close < open) {
    return std::nullopt;
  }
  ProcStat stat;
  stat.Command = std::string(text.substr(open + 1, close - open - 1));
  // Behind the ')' come field 3 (the state) and the fields after it.
  std::string_view fields = text.substr(close + 1);
  std::string_view word;
  for (int number = 3; number <= 22; ++number) word = NextWord(fields);
  const std::optional<std::uint64_t> startTime = Number(word, 10);
  if (!startTime) return std::nullopt;
  stat.StartTime = *startTime;
  return stat;
}

std::optional<std::vector<ProcMapping>> ParseProcMaps(std::string_view text) {
  std::vector<ProcMapping> mappings;
  while (!text.empty()) {
    const std::size_t end = std::min(text.find('\n'), text.size());
    const std::string_view line = text.substr(0, end);
    text.remove_prefix(std::min(end + 1, text.size()));
    if (line.empty()) continue;
    const std::optional<ProcMapping> mapping = ParseMapsLine(line);
    if (!mapping) return std::nullopt;
    mappings.push_back(*mapping);
  }
  return mappings;
}

MemoryRegion RegionAt(const std::vector<ProcMapping>& mappings, std::uint64_t address) {
  for (const ProcMapping& mapping : mappings) {
    if (address < mapping.Start) {
      return MemoryRegion{address, mapping.Start - address, RegionState::Free, {}};
    }
    if (address < mapping.End) {
      MemoryRegion region{mapping.Start,
                          mapping.End - mapping.Start,
                          mapping.Readable ? RegionState::Committed : RegionState::Reserved,
                          {}};
      if (mapping.Shared && mapping.Inode != 0) {
        region.Mapping = {true, mapping.Device, mapping.Inode, mapping.Offset, false};
      }
      return region;
    }
  }
  // Free to the end of the 64-bit space; the size that reaches 2^64 is cut by one at address 0.
  const std::uint64_t size = address == 0 ? std::numeric_limits<std::uint64_t>::max() : 0 - address;
  return MemoryRegion{address, size, RegionState::Free, {}};
}

std::uint64_t UsableLength(const std::vector<ProcMapping>& mappings, std::uint64_t address,
                           MemoryUse use) {
  const auto allows = [use](const ProcMapping& mapping) {
    return use == MemoryUse::Read ? mapping.Readable : mapping.Writable || mapping.Executable;
  };
  std::uint64_t end = address;  // the usable stretch so far is [address, end)
  for (const ProcMapping& mapping : mappings) {
    if (mapping.End <= end) continue;
    if (mapping.Start > end || !allows(mapping)) break;
    end = mapping.End;
  }
  return end - address;
}

std::string ExeNameFromLink(std::string_view target) {
  constexpr std::string_view kDeleted = " (deleted)";
  if (target.ends_with(kDeleted)) target.remove_suffix(kDeleted.size());
  const std::size_t slash = target.rfind('/');
  return std::string(slash == std::string_view::npos ? target : target.substr(slash + 1));
}

}  // namespace platform
