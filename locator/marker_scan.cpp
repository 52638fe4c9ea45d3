/*
 * Walks the process's memory map from address 0 upwards and passes the regions worth reading to a
 * RegionSearch. ScanMemory picks the regions; ScanRegion sends one through the shared PieceReader,
 * then settles it with Commit or Unreadable. Only a failed write to the output is returned as an
 * error.
 */
#include "locator/marker_scan.h"

#include <memory>
#include <optional>

#include "locator/piece_reader.h"
#include "locator/report.h"

namespace locator {
namespace {

// A smaller region cannot hold the 2 MiB of main RAM whole.
bool WorthScanning(const platform::MemoryRegion& region) {
  return region.State == platform::RegionState::Committed && region.Size >= kMainRamSize;
}

platform::Result<void> ScanRegion(PieceReader& reader, const platform::MemoryRegion& region,
                                  platform::Console& out, RegionSearch& search) {
  const platform::Transfer read =
      reader.Read(region, [&search, &region](const Piece& piece) { search.Search(region, piece); });
  if (!read.MovedAll(region.Size)) {
    // When this write fails, the walk ends with neither Commit nor Unreadable called for the
    // region.
    if (auto written = WriteLine(out, kReadError); !written) return written;
    search.Unreadable(region, read);
    return {};
  }
  search.Commit(region);
  return {};
}

}  // namespace

platform::Result<void> ScanMemory(platform::ProcessMemory& memory, platform::Console& out,
                                  RegionSearch& search, std::uint64_t pieceSize) {
  const std::unique_ptr<platform::MemoryMap> map = memory.Map();
  PieceReader reader(memory, *map, pieceSize, kPieceOverlap);
  const std::uint64_t highest = map->HighestApplicationAddress();
  std::uint64_t address = 0;
  while (address < highest) {
    const platform::Result<platform::MemoryRegion> region = map->Query(address);
    // A failed query ends the walk as a success, so regions committed before it still count.
    if (!region) return {};
    if (WorthScanning(*region)) {
      if (auto scanned = ScanRegion(reader, *region, out, search); !scanned) return scanned;
    }
    const std::uint64_t next = region->Base + region->Size;
    // A region that does not lead past the address would repeat the walk forever.
    if (next <= address) return {};
    address = next;
  }
  return {};
}

}  // namespace locator
