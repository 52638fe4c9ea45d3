#include "locator/marker_scan.h"

#include <memory>
#include <optional>

#include "locator/piece_reader.h"
#include "locator/report.h"

namespace locator {
namespace {

bool WorthScanning(const platform::MemoryRegion& region) {
  return region.State == platform::RegionState::Committed && region.Size >= kMainRamSize;
}

void ScanRegion(platform::ProcessMemory& memory, PieceReader& reader,
                const platform::MemoryRegion& region, platform::Console& out,
                RegionSearch& search) {
  const std::uint64_t read =
      reader.Read(region, [&search, &region](const Piece& piece) { search.Search(region, piece); });
  if (read != region.Size) {
    WriteLine(out, kReadError);
    search.Unreadable(region, read, memory.LastTransferError());
    return;
  }
  search.Commit(region);
}

// The markers of one region, into the slots once the whole region was read.
class SlotSearch final : public RegionSearch {
 public:
  explicit SlotSearch(FoundSlots& slots) : slots_(slots) {}
  void Search(const platform::MemoryRegion&, const Piece& piece) override {
    SearchMarkers(piece.Bytes, piece.Length, piece.Starts, piece.Address, finds_);
  }
  void Commit(const platform::MemoryRegion&) override {
    slots_.Record(finds_);
    finds_ = {};
  }
  void Unreadable(const platform::MemoryRegion&, std::uint64_t, std::error_code) override {
    finds_ = {};
  }

 private:
  FoundSlots& slots_;
  RegionFinds finds_;
};

}  // namespace

void FoundSlots::Record(std::size_t marker, std::uint64_t address) {
  std::uint64_t& slot = slots_[marker];
  slot = slot == 0 ? address & mask_ : SeenMoreThanOnce();
}

void FoundSlots::Record(const RegionFinds& finds) {
  for (std::size_t marker = 0; marker < kSearchedMarkers; ++marker) {
    if (finds.Seen(marker)) Record(marker, finds.FirstAddress(marker));
    if (finds.SeenMoreThanOnce(marker)) Record(marker, finds.FirstAddress(marker));
  }
}

void ScanMemory(platform::ProcessMemory& memory, platform::Console& out, FoundSlots& slots) {
  SlotSearch search(slots);
  ScanMemory(memory, out, search);
}

void ScanMemory(platform::ProcessMemory& memory, platform::Console& out, RegionSearch& search) {
  const std::unique_ptr<platform::MemoryMap> map = memory.Map();
  PieceReader reader(memory, *map, kPieceSize, kPieceOverlap);
  const std::uint64_t highest = map->HighestApplicationAddress();
  std::uint64_t address = 0;
  while (address < highest) {
    const std::optional<platform::MemoryRegion> region = map->Query(address);
    if (!region) return;
    if (WorthScanning(*region)) ScanRegion(memory, reader, *region, out, search);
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
