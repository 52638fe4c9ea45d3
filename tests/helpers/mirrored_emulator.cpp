// mirrored_emulator: plays an emulator that maps its emulated 2 MiB main RAM from one memory file
// at several addresses (as "fastmem" emulators map it at every console mirror), for the
// locator's end-to-end tests.
//
// Usage: mirrored_emulator VIEWS [--copy] [--exe FILE]
//
// The RAM holds the test program's two markers, or with --exe the text of the PS-X EXE FILE at
// its load address, the last eighth of it changed afterwards as a running game changes its data,
// and the console's kernel call gates at RAM 0xA0, 0xB0 and 0xC0 (then no markers). --copy also
// keeps a private copy of the whole RAM in a block of 3 MiB of its own, which is not the same
// memory. Once ready it prints one line and flushes it:
//
//   pid=<decimal id> views=<decimal address>,<decimal address>,... copy=<decimal address or 0>
//
// then waits until a line "quit" comes on standard input, or its end. The views are listed in
// the order they were mapped.
//
// Neither a whole marker text nor the file's text may lie anywhere else in this process: the
// markers are kept shifted by one, and the file's bytes are wiped once they are in the RAM.

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <iostream>
#include <memory>
#include <string>
#include <string_view>
#include <system_error>
#include <vector>

#include "platform/file_stream.h"
#include "platform/process.h"
#include "tests/helpers/emulated_console.h"
#include "tests/support/memory.h"

namespace {

constexpr std::size_t kRamSize = 0x200000;
constexpr std::size_t kCopyBlock = 3 * 1024 * 1024;
constexpr std::size_t kCopyOffset = 0x40000;
constexpr std::size_t kMarkerLength = 16;
constexpr std::size_t kHeaderSize = 0x800;

// "!StartOfMainRAM!" and "!!EndOfMainRAM!!", each byte one higher.
constexpr std::string_view kShiftedStart = "\"TubsuPgNbjoSBN\"";
constexpr std::string_view kShiftedEnd = "\"\"FoePgNbjoSBN\"\"";

volatile unsigned char Shift = 1;

void WriteMarker(unsigned char* place, std::string_view shifted) {
  volatile unsigned char* target = place;
  for (std::size_t i = 0; i < kMarkerLength; ++i) {
    target[i] = static_cast<unsigned char>(static_cast<unsigned char>(shifted[i]) - Shift);
  }
}

std::uint32_t Word(const std::vector<unsigned char>& bytes, std::size_t at) {
  return static_cast<std::uint32_t>(bytes[at]) | static_cast<std::uint32_t>(bytes[at + 1]) << 8 |
         static_cast<std::uint32_t>(bytes[at + 2]) << 16 |
         static_cast<std::uint32_t>(bytes[at + 3]) << 24;
}

// Puts the executable's text into the RAM; false when the file is no usable PS-X EXE.
bool LoadExecutable(const std::string& name, unsigned char* ram) {
  auto opened =
      platform::FileStream::Open(name, platform::FileAccess::Read, platform::FileShare::DenyNone,
                                 platform::FileDisposition::OpenExisting);
  if (!opened) return false;
  const std::unique_ptr<platform::FileStream> file = std::move(*opened);
  const platform::Result<std::int64_t> fileSize = file->Size();
  if (!fileSize) return false;
  std::vector<unsigned char> bytes(static_cast<std::size_t>(*fileSize));
  if (!file->ReadExact(bytes.data(), static_cast<std::int64_t>(bytes.size()))) return false;
  if (bytes.size() < kHeaderSize) return false;
  const std::uint32_t offset = Word(bytes, 0x18) & 0x1FFFFF;
  const std::uint32_t size = Word(bytes, 0x1C);
  if (size > bytes.size() - kHeaderSize || size > kRamSize - offset) return false;
  std::memcpy(ram + offset, bytes.data() + kHeaderSize, size);
  for (std::size_t i = size - size / 8; i < size; ++i) ram[offset + i] ^= 0xA5;
  volatile unsigned char* wipe = bytes.data();
  for (std::size_t i = 0; i < bytes.size(); ++i) wipe[i] = 0;
  return true;
}

int Usage() {
  std::cerr << "usage: mirrored_emulator VIEWS [--copy] [--exe FILE]\n";
  return 2;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 2) return Usage();
  const int views = std::atoi(argv[1]);
  bool copy = false;
  std::string exe;
  for (int i = 2; i < argc; ++i) {
    const std::string_view argument = argv[i];
    if (argument == "--copy") {
      copy = true;
    } else if (argument == "--exe" && i + 1 < argc) {
      exe = argv[++i];
    } else {
      return Usage();
    }
  }
  if (views < 1 || views > 8) return Usage();
  const std::vector<unsigned char*> ram = test_support::MapMemoryFileViews(kRamSize, views);
  if (ram.empty()) {
    std::cerr << "mirrored_emulator: no memory file views\n";
    return 2;
  }
  if (!exe.empty()) {
    if (!LoadExecutable(exe, ram[0])) {
      std::cerr << "mirrored_emulator: cannot load " << exe << "\n";
      return 2;
    }
    helpers::WriteCallGates(ram[0]);
  } else {
    WriteMarker(ram[0], kShiftedStart);
    WriteMarker(ram[0] + kRamSize - kMarkerLength, kShiftedEnd);
  }
  std::unique_ptr<unsigned char[]> block;
  std::uintptr_t copyAddress = 0;
  if (copy) {
    block = std::make_unique<unsigned char[]>(kCopyBlock);
    std::memcpy(block.get() + kCopyOffset, ram.back(), kRamSize);  // read through another view
    copyAddress = reinterpret_cast<std::uintptr_t>(block.get() + kCopyOffset);
  }

  std::cout << "pid=" << platform::CurrentProcessId() << " views=";
  for (std::size_t i = 0; i < ram.size(); ++i) {
    std::cout << (i ? "," : "") << reinterpret_cast<std::uintptr_t>(ram[i]);
  }
  std::cout << " copy=" << copyAddress << std::endl;
  helpers::WaitForQuit();
  return 0;
}
