#include "locator/marker_scan.h"

#include <memory>
#include <optional>

#include "locator/report.h"

namespace locator {
namespace {

using MarkerWords = std::array<std::uint32_t, kMarkerLength / 4>;

std::uint32_t LittleEndianWord(const unsigned char* bytes) {
  return static_cast<std::uint32_t>(bytes[0]) | static_cast<std::uint32_t>(bytes[1]) << 8 |
         static_cast<std::uint32_t>(bytes[2]) << 16 | static_cast<std::uint32_t>(bytes[3]) << 24;
}

MarkerWords WordsOf(std::string_view marker) {
  MarkerWords words{};
  for (std::size_t i = 0; i < words.size(); ++i) {
    words[i] = LittleEndianWord(reinterpret_cast<const unsigned char*>(marker.data()) + 4 * i);
  }
  return words;
}

const std::array<MarkerWords, kSearchedMarkers>& SearchedMarkerWords() {
  static const std::array<MarkerWords, kSearchedMarkers> words = {
      WordsOf(kMarkers[kStartOfMainRam]),
      WordsOf(kMarkers[kEndOfMainRam]),
  };
  return words;
}

// Word by word, stopping at the first unequal one.
bool MarkerAt(const unsigned char* bytes, const MarkerWords& marker) {
  for (std::size_t i = 0; i < marker.size(); ++i) {
    if (LittleEndianWord(bytes + 4 * i) != marker[i]) return false;
  }
  return true;
}

bool WorthScanning(const platform::MemoryRegion& region) {
  return region.State == platform::RegionState::Committed && region.Size >= kMainRamSize;
}

void ScanRegion(platform::ProcessMemory& memory, const platform::MemoryRegion& region,
                platform::Console& out, RegionSearch& search) {
  const auto copy =
      std::make_unique_for_overwrite<unsigned char[]>(static_cast<std::size_t>(region.Size));
  const std::uint64_t read = memory.Read(region.Base, copy.get(), region.Size);
  if (read != region.Size) {
    WriteLine(out, kReadError);
    search.Unreadable(region, read, memory.LastTransferError());
    return;
  }
  search.Search(region, copy.get());
}

class SlotSearch final : public RegionSearch {
 public:
  explicit SlotSearch(FoundSlots& slots) : slots_(slots) {}
  void Search(const platform::MemoryRegion& region, const unsigned char* bytes) override {
    SearchRegion(bytes, region.Size, region.Base, slots_);
  }

 private:
  FoundSlots& slots_;
};

}  // namespace

void FoundSlots::Record(std::size_t marker, std::uint64_t address) {
  std::uint64_t& slot = slots_[marker];
  slot = slot == 0 ? address : SeenMoreThanOnce();
}

void ForEachMarker(const unsigned char* bytes, std::uint64_t size, std::uint64_t base,
                   const std::function<void(std::size_t, std::uint64_t)>& found) {
  const auto& markers = SearchedMarkerWords();
  for (std::uint64_t offset = 0; offset + kMarkerLength <= size; offset += 4) {
    for (std::size_t marker = 0; marker < markers.size(); ++marker) {
      if (MarkerAt(bytes + offset, markers[marker])) found(marker, base + offset);
    }
  }
}

void SearchRegion(const unsigned char* bytes, std::uint64_t size, std::uint64_t base,
                  FoundSlots& slots) {
  ForEachMarker(bytes, size, base, [&slots](std::size_t marker, std::uint64_t address) {
    slots.Record(marker, address & slots.HostAddressMask());
  });
}

void ScanMemory(platform::ProcessMemory& memory, platform::Console& out, FoundSlots& slots) {
  SlotSearch search(slots);
  ScanMemory(memory, out, search);
}

void ScanMemory(platform::ProcessMemory& memory, platform::Console& out, RegionSearch& search) {
  const std::uint64_t highest = memory.HighestApplicationAddress();
  std::uint64_t address = 0;
  while (address < highest) {
    const std::optional<platform::MemoryRegion> region = memory.Query(address);
    if (!region) return;
    if (WorthScanning(*region)) ScanRegion(memory, *region, out, search);
    const std::uint64_t next = region->Base + region->Size;
    // A region that does not lead past the address would repeat the walk forever.
    if (next <= address) return;
    address = next;
  }
}

std::uint64_t MainRamStart(const FoundSlots& slots) {
  const std::uint64_t start = slots[kStartOfMainRam];
  const std::uint64_t end = slots[kEndOfMainRam];
  if (start == 0 || end == 0) return 0;
  const std::uint64_t distance = (end - start + kMarkerLength) & slots.HostAddressMask();
  return distance == kMainRamSize ? start : 0;
}

}  // namespace locator
