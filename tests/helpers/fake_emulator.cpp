// fake_emulator: plays a PlayStation emulator that runs the RAM test program, for the locator's
// end-to-end tests and benchmarks.
//
// Usage: fake_emulator [--duplicate-start | --no-markers | --unreadable-region | --shared-views]
//                      [--block-mib N] [--fill] [--untouched-mib N] [--mappings N] [--at-top]
//
// The process holds one block of fresh memory (3 MiB unless --block-mib says otherwise; a region
// of its own) with the emulated 2 MiB main RAM inside it, 4-byte aligned, 256 KiB before the
// block's end. The RAM's first 16 bytes hold the start marker and its last 16 bytes the end
// marker, as the test program writes them; only the pages that they lie in are touched.
//
//   --duplicate-start    writes the start marker once more, in front of the RAM
//   --no-markers         writes none (the emulator runs, the test program does not)
//   --unreadable-region  also holds a committed region of 3 MiB that no other process can read
//   --shared-views       the RAM is a memory file instead, viewed whole once (the reported start),
//                        and written only through two views of 1 MiB each; the process never
//                        touches the whole view
//   --block-mib N        the block has N MiB (at least 3)
//   --fill               writes every byte of the block (a pattern that holds no marker)
//   --untouched-mib N    N MiB that the process never touches lie right in front of the block,
//                        in the same region
//   --mappings N         also holds N regions of one page each
//   --at-top             the block lies at the highest free addresses (above 2 GiB in a large
//                        address aware 32-bit Windows process, above 4 GiB in a 64-bit one)
//
// Once ready it prints one line and flushes it:
//
//   pid=<decimal id> start=<decimal address of the main RAM>
//
// then waits until a line "quit" comes on standard input, or its end.
//
// No whole marker text may appear anywhere else in this process, its own image included, or the
// locator would see it twice: the texts are kept shifted by one and written out byte by byte.

#include <cstdint>
#include <iostream>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/process.h"
#include "tests/helpers/emulated_console.h"
#include "tests/support/memory.h"

namespace {

constexpr std::size_t kMiB = 1024 * 1024;
constexpr std::size_t kRamSize = 0x200000;
constexpr std::size_t kRamDistanceFromEnd = 0x40000;
constexpr std::size_t kMarkerLength = 16;
constexpr std::size_t kDuplicateOffset = 0x1000;

// "!StartOfMainRAM!" and "!!EndOfMainRAM!!", each byte one higher.
constexpr std::string_view kShiftedStart = "\"TubsuPgNbjoSBN\"";
constexpr std::string_view kShiftedEnd = "\"\"FoePgNbjoSBN\"\"";

// Read at run time, so that the compiler cannot fold whole marker texts into the image.
volatile unsigned char Shift = 1;

struct Options {
  std::string Markers;  // "", "--duplicate-start", "--no-markers", "--unreadable-region" or
                        // "--shared-views"
  std::size_t BlockMiB = 3;
  bool Fill = false;
  std::size_t UntouchedMiB = 0;
  std::size_t Mappings = 0;
  bool AtTop = false;
};

std::optional<std::size_t> Count(const char* text) {
  const std::string word = text;
  if (word.empty() || word.size() > 9 ||
      word.find_first_not_of("0123456789") != std::string::npos) {
    return std::nullopt;
  }
  return static_cast<std::size_t>(std::stoul(word));
}

std::optional<Options> ParseOptions(int argc, char** argv) {
  Options options;
  for (int i = 1; i < argc; ++i) {
    const std::string option = argv[i];
    if (option == "--duplicate-start" || option == "--no-markers" ||
        option == "--unreadable-region" || option == "--shared-views") {
      if (!options.Markers.empty()) return std::nullopt;
      options.Markers = option;
    } else if (option == "--fill") {
      options.Fill = true;
    } else if (option == "--at-top") {
      options.AtTop = true;
    } else if (option == "--block-mib" || option == "--untouched-mib" || option == "--mappings") {
      const std::optional<std::size_t> value = i + 1 < argc ? Count(argv[++i]) : std::nullopt;
      if (!value) return std::nullopt;
      std::size_t& field = option == "--block-mib"       ? options.BlockMiB
                           : option == "--untouched-mib" ? options.UntouchedMiB
                                                         : options.Mappings;
      field = *value;
    } else {
      return std::nullopt;
    }
  }
  if (options.BlockMiB < 3) return std::nullopt;
  return options;
}

void WriteMarker(volatile unsigned char* place, std::string_view shifted) {
  for (std::size_t i = 0; i < kMarkerLength; ++i) {
    place[i] = static_cast<unsigned char>(static_cast<unsigned char>(shifted[i]) - Shift);
  }
}

void WriteMainRam(volatile unsigned char* ram) {
  WriteMarker(ram, kShiftedStart);
  WriteMarker(ram + kRamSize - kMarkerLength, kShiftedEnd);
}

// Consecutive bytes differ by 7, which no two neighbouring marker characters do.
void FillPattern(unsigned char* block, std::size_t size) {
  for (std::size_t i = 0; i < size; ++i) block[i] = static_cast<unsigned char>(i * 7 + 3);
}

// The RAM as a memory file: written through two small views, reported in the whole view.
unsigned char* SharedRam() {
  const std::intptr_t file = test_support::CreateMemoryFile(kRamSize);
  if (file == -1) return nullptr;
  auto* whole = static_cast<unsigned char*>(test_support::MapMemoryFileView(file, 0, kRamSize));
  auto* low = static_cast<unsigned char*>(test_support::MapMemoryFileView(file, 0, kRamSize / 2));
  auto* high = static_cast<unsigned char*>(
      test_support::MapMemoryFileView(file, kRamSize / 2, kRamSize / 2));
  if (whole == nullptr || low == nullptr || high == nullptr) return nullptr;
  WriteMarker(low, kShiftedStart);
  WriteMarker(high + kRamSize / 2 - kMarkerLength, kShiftedEnd);
  return whole;
}

// The block with the untouched memory in front of it; the address of the RAM in it.
unsigned char* BlockRam(const Options& options) {
  const std::size_t blockSize = options.BlockMiB * kMiB;
  const std::size_t untouched = options.UntouchedMiB * kMiB;
  auto* memory = static_cast<unsigned char*>(
      options.AtTop ? test_support::AllocateFreshMemoryAtTop(untouched + blockSize)
                    : test_support::AllocateFreshMemory(untouched + blockSize));
  if (memory == nullptr) return nullptr;
  unsigned char* block = memory + untouched;
  if (options.Fill) FillPattern(block, blockSize);
  unsigned char* ram = block + blockSize - kRamDistanceFromEnd - kRamSize;
  if (options.Markers != "--no-markers") WriteMainRam(ram);
  if (options.Markers == "--duplicate-start") WriteMarker(block + kDuplicateOffset, kShiftedStart);
  return ram;
}

}  // namespace

int main(int argc, char** argv) {
  const std::optional<Options> options = ParseOptions(argc, argv);
  if (!options) {
    std::cerr << "usage: fake_emulator [--duplicate-start | --no-markers | --unreadable-region | "
                 "--shared-views] [--block-mib N] [--fill] [--untouched-mib N] [--mappings N] "
                 "[--at-top]\n";
    return 2;
  }
  if (options->Markers == "--unreadable-region" &&
      test_support::AllocateUnreadableRegion(3 * kMiB) == nullptr) {
    std::cerr << "fake_emulator: no unreadable region\n";
    return 2;
  }
  if (options->Mappings > 0 && !test_support::AllocateSmallRegions(options->Mappings)) {
    std::cerr << "fake_emulator: no " << options->Mappings << " small regions\n";
    return 2;
  }
  const unsigned char* ram =
      options->Markers == "--shared-views" ? SharedRam() : BlockRam(*options);
  if (ram == nullptr) {
    std::cerr << "fake_emulator: no memory for the emulated RAM\n";
    return 2;
  }

  std::cout << "pid=" << platform::CurrentProcessId()
            << " start=" << reinterpret_cast<std::uintptr_t>(ram) << std::endl;
  helpers::WaitForQuit();
  return 0;
}
