// The marker scan over fake emulator memory built from the input: a few regions of any state
// and size, marker texts and other bytes placed in them, some regions readable only in part,
// read in pieces of 4 to 64 KiB. No crash, no undefined behaviour, and a found address always
// holds the start marker with the end marker 2 MiB - 16 bytes after it. When every region reads
// in full, the scan finds exactly what a plain search of the same memory finds.
//
// The memory is kept page by page, only the pages that hold placed bytes: the others are zeros
// that the process never touched, and say so, as a real process's do. The scan then reads only
// the pieces with placed bytes, and a plain search needs to look only around those bytes, since
// no searched marker holds a zero byte. The MiBs of each region cost nothing, and an input takes
// well under a millisecond.

#include <fuzzer/FuzzedDataProvider.h>

#include <algorithm>
#include <array>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <iterator>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <system_error>
#include <vector>

#include "locator/arguments.h"
#include "locator/locate.h"
#include "locator/locator_run.h"
#include "locator/marker_scan.h"
#include "tests/fuzz/fuzz_check.h"
#include "tests/unit/recording_console.h"

namespace {

constexpr std::uint64_t kPage = 0x1000;
constexpr std::uint64_t kEndDistance = locator::kMainRamSize - locator::kMarkerLength;

// Regions with contents that are zeros but for the pages written, and one region that reads only
// up to a limit. The page where a short read ends counts as touched: a read has to meet it.
class SparseMemory final : public platform::ProcessMemory {
 public:
  void AddRegion(const platform::MemoryRegion& region) { regions_[region.Base] = region; }
  const std::map<std::uint64_t, platform::MemoryRegion>& Regions() const { return regions_; }

  void Put(std::uint64_t address, std::string_view text) {
    for (std::size_t i = 0; i < text.size(); ++i) {
      const std::uint64_t at = address + i;
      pages_[at / kPage * kPage][at % kPage] = static_cast<unsigned char>(text[i]);
    }
  }
  void LimitReads(std::uint64_t address) {
    readLimit_ = address;
    pages_.try_emplace(address / kPage * kPage);
  }

  // The bytes at an address, read limit or not; page by page.
  void Peek(std::uint64_t address, unsigned char* into, std::uint64_t count) const {
    while (count > 0) {
      const std::uint64_t page = address / kPage * kPage;
      const std::uint64_t part = std::min(count, page + kPage - address);
      const auto found = pages_.find(page);
      if (found == pages_.end()) {
        std::memset(into, 0, part);
      } else {
        std::memcpy(into, found->second.data() + (address - page), part);
      }
      address += part;
      into += part;
      count -= part;
    }
  }
  platform::Transfer Read(std::uint64_t address, void* buffer, std::uint64_t count) override {
    const platform::MemoryRegion* region = Containing(address);
    if (region == nullptr || region->State != platform::RegionState::Committed) return {};
    std::uint64_t readable = region->Base + region->Size - address;
    if (readLimit_ && *readLimit_ >= region->Base && *readLimit_ < region->Base + region->Size) {
      if (address >= *readLimit_) return {};
      readable = *readLimit_ - address;
    }
    const std::uint64_t done = std::min(count, readable);
    Peek(address, static_cast<unsigned char*>(buffer), done);
    return {done, {}};
  }
  platform::Transfer Write(std::uint64_t, const void*, std::uint64_t) override { return {}; }

  std::unique_ptr<platform::MemoryMap> Map() override { return std::make_unique<View>(*this); }

  std::vector<platform::AddressRange> NeverTouched(const platform::MemoryRegion& region,
                                                   std::uint64_t address,
                                                   std::uint64_t count) override {
    if (region.State != platform::RegionState::Committed) return {};
    std::vector<platform::AddressRange> untouched;
    const std::uint64_t end = address + count;
    std::uint64_t next = address;
    for (auto page = pages_.lower_bound(address / kPage * kPage);
         page != pages_.end() && page->first < end; ++page) {
      if (next < page->first) untouched.push_back({next, page->first});
      next = std::max(next, page->first + kPage);
    }
    if (next < end) untouched.push_back({next, end});
    return untouched;
  }

 private:
  class View final : public platform::MemoryMap {
   public:
    explicit View(const SparseMemory& memory) : memory_(memory) {}
    platform::Result<platform::MemoryRegion> Query(std::uint64_t address) const override {
      if (const platform::MemoryRegion* region = memory_.Containing(address)) return *region;
      const auto next = memory_.regions_.upper_bound(address);
      const std::uint64_t end = next == memory_.regions_.end() ? 0 : next->first;
      return platform::MemoryRegion{address, end - address, platform::RegionState::Free, {}};
    }
    std::uint64_t HighestApplicationAddress() const override {
      if (memory_.regions_.empty()) return 0;
      const platform::MemoryRegion& last = memory_.regions_.rbegin()->second;
      return last.Base + last.Size;
    }

   private:
    const SparseMemory& memory_;
  };

  const platform::MemoryRegion* Containing(std::uint64_t address) const {
    auto after = regions_.upper_bound(address);
    if (after == regions_.begin()) return nullptr;
    const platform::MemoryRegion& region = std::prev(after)->second;
    return address - region.Base < region.Size ? &region : nullptr;
  }

  std::map<std::uint64_t, platform::MemoryRegion> regions_;
  std::map<std::uint64_t, std::array<unsigned char, kPage>> pages_;  // by address
  std::optional<std::uint64_t> readLimit_;
};

struct Layout {
  SparseMemory Memory;
  std::vector<platform::AddressRange> Written;  // the placed bytes
  bool AllReadable = true;

  const std::map<std::uint64_t, platform::MemoryRegion>& Regions() const {
    return Memory.Regions();
  }
  void Put(std::uint64_t address, std::string_view text) {
    Memory.Put(address, text);
    Written.push_back({address, address + text.size()});
  }
};

platform::RegionState StateOf(int pick) {
  if (pick == 0) return platform::RegionState::Free;
  if (pick == 1) return platform::RegionState::Reserved;
  return platform::RegionState::Committed;
}

void BuildRegions(FuzzedDataProvider& input, Layout& layout) {
  std::uint64_t address = kPage * input.ConsumeIntegralInRange<std::uint64_t>(0, 1 << 20);
  const int count = input.ConsumeIntegralInRange(1, 3);
  for (int i = 0; i < count; ++i) {
    // Small regions, or regions a little above the 2 MiB that a scan looks at.
    const std::uint64_t size =
        input.ConsumeBool()
            ? kPage * input.ConsumeIntegralInRange<std::uint64_t>(1, 16)
            : locator::kMainRamSize + kPage * input.ConsumeIntegralInRange<std::uint64_t>(0, 16);
    const platform::RegionState state = StateOf(input.ConsumeIntegralInRange(0, 4));
    layout.Memory.AddRegion({address, size, state, {}});
    address += size + kPage * input.ConsumeIntegralInRange<std::uint64_t>(0, 4);
  }
}

// Places marker texts, pairs of them 2 MiB apart and other bytes into committed regions.
void PlaceBytes(FuzzedDataProvider& input, Layout& layout) {
  const int count = input.ConsumeIntegralInRange(0, 8);
  for (int i = 0; i < count && input.remaining_bytes() > 0; ++i) {
    auto region = layout.Regions().begin();
    std::advance(region, input.ConsumeIntegralInRange<std::size_t>(0, layout.Regions().size() - 1));
    const platform::MemoryRegion& where = region->second;
    if (where.State != platform::RegionState::Committed) continue;
    const int kind = input.ConsumeIntegralInRange(0, 4);
    const std::string other = input.ConsumeRandomLengthString(32);
    const std::string_view text = kind < 2   ? locator::kMarkers[static_cast<std::size_t>(kind)]
                                  : kind < 4 ? locator::kMarkers[locator::kStartOfMainRam]
                                             : std::string_view(other);
    // A pair needs room for the end marker 2 MiB - 16 bytes further on.
    const bool pair = kind == 3 && where.Size >= locator::kMainRamSize;
    const std::uint64_t last = pair ? where.Size - locator::kMainRamSize : where.Size - 1;
    const std::uint64_t offset = input.ConsumeIntegralInRange<std::uint64_t>(0, last);
    const bool aligned = input.ConsumeBool();
    const std::uint64_t at = aligned ? offset & ~std::uint64_t{3} : offset;
    if (text.empty() || at + text.size() > where.Size) continue;
    layout.Put(where.Base + at, text);
    if (pair) layout.Put(where.Base + at + kEndDistance, locator::kMarkers[locator::kEndOfMainRam]);
  }
  if (input.ConsumeBool()) {
    auto region = layout.Regions().begin();
    std::advance(region, input.ConsumeIntegralInRange<std::size_t>(0, layout.Regions().size() - 1));
    layout.Memory.LimitReads(
        region->first + input.ConsumeIntegralInRange<std::uint64_t>(0, region->second.Size - 1));
    layout.AllReadable = false;
  }
}

// The result by a plain search: every 4-byte aligned place of every committed region of at
// least 2 MiB that a marker could cover; a marker seen twice, or a pair at the wrong distance,
// finds nothing. A marker holds no zero byte, so each of its bytes was placed: it overlaps the
// bytes of some placement, and lies within 15 bytes around them.
std::uint64_t PlainSearch(Layout& layout) {
  std::set<std::uint64_t> seen[locator::kSearchedMarkers];
  for (const auto& [base, region] : layout.Regions()) {
    if (region.State != platform::RegionState::Committed || region.Size < locator::kMainRamSize) {
      continue;
    }
    for (const platform::AddressRange& written : layout.Written) {
      if (written.End <= base || written.Start >= base + region.Size) continue;
      const std::uint64_t reach = locator::kMarkerLength - 1;
      const std::uint64_t from =
          written.Start - base > reach ? (written.Start - base - reach) & ~std::uint64_t{3} : 0;
      const std::uint64_t to = std::min(written.End - base + reach, region.Size);
      for (std::uint64_t at = from; at + locator::kMarkerLength <= to; at += 4) {
        unsigned char bytes[locator::kMarkerLength];
        layout.Memory.Peek(base + at, bytes, sizeof bytes);
        for (std::size_t marker = 0; marker < locator::kSearchedMarkers; ++marker) {
          if (std::memcmp(bytes, locator::kMarkers[marker].data(), sizeof bytes) == 0) {
            seen[marker].insert(base + at);
          }
        }
      }
    }
  }
  const auto& starts = seen[locator::kStartOfMainRam];
  const auto& ends = seen[locator::kEndOfMainRam];
  if (starts.size() != 1 || ends.size() != 1) return 0;
  return *ends.begin() - *starts.begin() == kEndDistance ? *starts.begin() : 0;
}

// The bytes at an address, read as the scan would see them ("" where nothing is readable).
std::string BytesAt(Layout& layout, std::uint64_t address, std::size_t count) {
  std::string bytes(count, '\0');
  return layout.Memory.Read(address, bytes.data(), count).MovedAll(count) ? bytes : std::string();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using fuzzing::Require;
  FuzzedDataProvider input(data, size);
  Layout layout;
  BuildRegions(input, layout);
  PlaceBytes(input, layout);
  const std::uint64_t expected = PlainSearch(layout);

  locator::LocatorServices services;
  services.FindProcess = [](std::string&) { return std::uint32_t{77}; };
  services.OpenProcess = [&](std::uint32_t, std::uint32_t) -> platform::OpenedProcess {
    // A view of the layout's memory, owned by the layout.
    struct View : platform::ProcessMemory {
      explicit View(SparseMemory& memory) : memory_(memory) {}
      platform::Transfer Read(std::uint64_t a, void* b, std::uint64_t c) override {
        return memory_.Read(a, b, c);
      }
      platform::Transfer Write(std::uint64_t a, const void* b, std::uint64_t c) override {
        return memory_.Write(a, b, c);
      }
      std::unique_ptr<platform::MemoryMap> Map() override { return memory_.Map(); }
      std::vector<platform::AddressRange> NeverTouched(const platform::MemoryRegion& r,
                                                       std::uint64_t a, std::uint64_t c) override {
        return memory_.NeverTouched(r, a, c);
      }
      SparseMemory& memory_;
    };
    return std::unique_ptr<platform::ProcessMemory>(std::make_unique<View>(layout.Memory));
  };
  services.PieceSize = 4 * input.ConsumeIntegralInRange<std::uint64_t>(1024, 16 * 1024);
  testing_support::RecordingConsole console;
  locator::Arguments arguments;
  arguments.Name = "emu";
  const std::uint64_t found = locator::Locate(arguments, console, services).Result;

  if (found != 0) {
    Require(BytesAt(layout, found, locator::kMarkerLength) ==
                locator::kMarkers[locator::kStartOfMainRam],
            "a found address without the start marker");
    Require(BytesAt(layout, found + kEndDistance, locator::kMarkerLength) ==
                locator::kMarkers[locator::kEndOfMainRam],
            "a found address without the end marker 2 MiB - 16 bytes after it");
  }
  if (layout.AllReadable) {
    Require(found == expected, "the scan and a plain search of the same memory disagree",
            std::to_string(found) + " != " + std::to_string(expected));
  }
  return 0;
}
