// fake_emulator: plays a PlayStation emulator that runs the RAM test program, for the locator's
// end-to-end tests.
//
// Usage: fake_emulator [--duplicate-start | --no-markers | --unreadable-region]
//
// The process holds one block of 3 MiB on the heap (an allocation that large is a committed
// region of its own) with the emulated 2 MiB main RAM inside it, 4-byte aligned. The RAM's first
// 16 bytes hold the start marker and its last 16 bytes the end marker, as the test program
// writes them. --duplicate-start writes the start marker once more, in front of the RAM;
// --no-markers writes none (the emulator runs, the test program does not);
// --unreadable-region also holds a committed region of 3 MiB that no other process can read.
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
#include <memory>
#include <string>
#include <string_view>

#include "platform/memory.h"
#include "platform/process.h"

namespace {

constexpr std::size_t kBlockSize = 3 * 1024 * 1024;
constexpr std::size_t kRamOffset = 0x40000;
constexpr std::size_t kRamSize = 0x200000;
constexpr std::size_t kMarkerLength = 16;
constexpr std::size_t kDuplicateOffset = 0x1000;

// "!StartOfMainRAM!" and "!!EndOfMainRAM!!", each byte one higher.
constexpr std::string_view kShiftedStart = "\"TubsuPgNbjoSBN\"";
constexpr std::string_view kShiftedEnd = "\"\"FoePgNbjoSBN\"\"";

// Read at run time, so that the compiler cannot fold whole marker texts into the image.
volatile unsigned char Shift = 1;

void WriteMarker(volatile unsigned char* place, std::string_view shifted) {
  for (std::size_t i = 0; i < kMarkerLength; ++i) {
    place[i] = static_cast<unsigned char>(static_cast<unsigned char>(shifted[i]) - Shift);
  }
}

bool WaitForQuit() {
  std::string line;
  while (std::getline(std::cin, line)) {
    if (!line.empty() && line.back() == '\r') line.pop_back();
    if (line == "quit") return true;
  }
  return false;
}

}  // namespace

int main(int argc, char** argv) {
  const std::string option = argc > 1 ? argv[1] : "";
  if (argc > 2 || (!option.empty() && option != "--duplicate-start" && option != "--no-markers" &&
                   option != "--unreadable-region")) {
    std::cerr << "usage: fake_emulator [--duplicate-start | --no-markers | --unreadable-region]\n";
    return 2;
  }
  if (option == "--unreadable-region" &&
      platform::AllocateUnreadableRegion(kBlockSize) == nullptr) {
    std::cerr << "fake_emulator: no unreadable region\n";
    return 2;
  }
  const auto block = std::make_unique<unsigned char[]>(kBlockSize);
  volatile unsigned char* ram = block.get() + kRamOffset;
  if (option != "--no-markers") {
    WriteMarker(ram, kShiftedStart);
    WriteMarker(ram + kRamSize - kMarkerLength, kShiftedEnd);
  }
  if (option == "--duplicate-start") WriteMarker(block.get() + kDuplicateOffset, kShiftedStart);

  std::cout << "pid=" << platform::CurrentProcessId()
            << " start=" << reinterpret_cast<std::uintptr_t>(ram) << std::endl;
  WaitForQuit();
  return 0;
}
