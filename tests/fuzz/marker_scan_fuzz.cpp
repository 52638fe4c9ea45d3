// The marker scan over fake emulator memory built from the input: a few regions of any state
// and size, marker texts and other bytes placed in them, some regions readable only in part.
// No crash, no undefined behaviour, and a found address always holds the start marker with the
// end marker 2 MiB - 16 bytes after it. When every region reads in full, the scan finds exactly
// what a plain search of the same memory finds.

#include <fuzzer/FuzzedDataProvider.h>

#include <cstddef>
#include <cstdint>
#include <map>
#include <string>
#include <string_view>
#include <system_error>
#include <vector>

#include "locator/arguments.h"
#include "locator/locate.h"
#include "locator/locator_run.h"
#include "locator/marker_scan.h"
#include "tests/fuzz/fuzz_check.h"
#include "tests/unit/fake_process_memory.h"
#include "tests/unit/recording_console.h"

namespace {

using testing_support::FakeProcessMemory;

constexpr std::uint64_t kPage = 0x1000;
constexpr std::uint64_t kEndDistance = locator::kMainRamSize - locator::kMarkerLength;

struct Layout {
  FakeProcessMemory Memory;
  std::map<std::uint64_t, platform::MemoryRegion> Regions;  // by base
  bool AllReadable = true;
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
    layout.Memory.AddRegion(address, size, state);
    layout.Regions[address] = {address, size, state, {}};
    address += size + kPage * input.ConsumeIntegralInRange<std::uint64_t>(0, 4);
  }
}

// Places marker texts, pairs of them 2 MiB apart and other bytes into committed regions.
void PlaceBytes(FuzzedDataProvider& input, Layout& layout) {
  const int count = input.ConsumeIntegralInRange(0, 8);
  for (int i = 0; i < count && input.remaining_bytes() > 0; ++i) {
    auto region = layout.Regions.begin();
    std::advance(region, input.ConsumeIntegralInRange<std::size_t>(0, layout.Regions.size() - 1));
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
    layout.Memory.Put(where.Base + at, text);
    if (pair) {
      layout.Memory.Put(where.Base + at + kEndDistance, locator::kMarkers[locator::kEndOfMainRam]);
    }
  }
  if (input.ConsumeBool()) {
    auto region = layout.Regions.begin();
    std::advance(region, input.ConsumeIntegralInRange<std::size_t>(0, layout.Regions.size() - 1));
    layout.Memory.LimitReads(
        region->first, input.ConsumeIntegralInRange<std::uint64_t>(0, region->second.Size - 1));
    layout.AllReadable = false;
  }
}

// The result by a plain search: every 4-byte aligned place of every committed region of at
// least 2 MiB; a marker seen twice, or a pair at the wrong distance, finds nothing.
std::uint64_t PlainSearch(Layout& layout) {
  std::vector<std::uint64_t> seen[locator::kSearchedMarkers];
  for (const auto& [base, region] : layout.Regions) {
    if (region.State != platform::RegionState::Committed || region.Size < locator::kMainRamSize) {
      continue;
    }
    const std::string_view bytes = layout.Memory.Bytes(base);
    for (std::uint64_t at = 0; at + locator::kMarkerLength <= region.Size; at += 4) {
      for (std::size_t marker = 0; marker < locator::kSearchedMarkers; ++marker) {
        if (bytes.substr(at, locator::kMarkerLength) == locator::kMarkers[marker]) {
          seen[marker].push_back(base + at);
        }
      }
    }
  }
  const auto& starts = seen[locator::kStartOfMainRam];
  const auto& ends = seen[locator::kEndOfMainRam];
  if (starts.size() != 1 || ends.size() != 1) return 0;
  return ends[0] - starts[0] == kEndDistance ? starts[0] : 0;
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
      explicit View(FakeProcessMemory& memory) : memory_(memory) {}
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
      FakeProcessMemory& memory_;
    };
    return std::unique_ptr<platform::ProcessMemory>(std::make_unique<View>(layout.Memory));
  };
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
