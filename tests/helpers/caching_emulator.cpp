// caching_emulator: plays an emulator that keeps the game's file in its own memory beside the
// emulated main RAM, as emulators do that preload the game (and as a libretro core keeps the
// side-loaded executable's text), for the locator's end-to-end tests.
//
// Usage: caching_emulator FILE [--text-only] [--not-started]
//
// FILE is a PS-X EXE. The RAM is 2 MiB in a block of 3 MiB of its own, with the console's kernel
// call gates at RAM 0xA0, 0xB0 and 0xC0 as start-up code leaves them (stubs that jump into the
// kernel area), and the file's text at its load address. Beside it, in a block of its own, the
// emulator keeps the whole file, or with --text-only its text alone. With --not-started the game
// has not run yet: the RAM holds the gates but not the text. Once ready it prints one line and
// flushes it:
//
//   pid=<decimal id> ram=<decimal address> copy=<decimal address>
//
// where copy is the RAM start that the cached text implies (its address less the text's offset
// in the RAM). Then it waits until a line "quit" comes on standard input, or its end.

#include <cstdint>
#include <cstring>
#include <iostream>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "platform/file_stream.h"
#include "platform/process.h"
#include "tests/helpers/emulated_console.h"

namespace {

constexpr std::size_t kRamSize = 0x200000;
constexpr std::size_t kRamBlock = 3 * 1024 * 1024;
constexpr std::size_t kRamOffset = 0x40000;
constexpr std::size_t kHeaderSize = 0x800;
// The cache lies this far into its block from the RAM start that its text implies.
constexpr std::size_t kImpliedStartInCache = 0x10000;

std::uint32_t Word(const std::vector<unsigned char>& bytes, std::size_t at) {
  return static_cast<std::uint32_t>(bytes[at]) | static_cast<std::uint32_t>(bytes[at + 1]) << 8 |
         static_cast<std::uint32_t>(bytes[at + 2]) << 16 |
         static_cast<std::uint32_t>(bytes[at + 3]) << 24;
}

std::vector<unsigned char> ReadFile(const std::string& name) {
  auto opened =
      platform::FileStream::Open(name, platform::FileAccess::Read, platform::FileShare::DenyNone,
                                 platform::FileDisposition::OpenExisting);
  if (!opened) return {};
  const std::unique_ptr<platform::FileStream> file = std::move(*opened);
  const platform::Result<std::int64_t> size = file->Size();
  if (!size) return {};
  std::vector<unsigned char> bytes(static_cast<std::size_t>(*size));
  if (!file->ReadExact(bytes.data(), static_cast<std::int64_t>(bytes.size()))) return {};
  return bytes;
}

int Usage() {
  std::cerr << "usage: caching_emulator FILE [--text-only] [--not-started]\n";
  return 2;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 2) return Usage();
  bool textOnly = false;
  bool notStarted = false;
  for (int i = 2; i < argc; ++i) {
    const std::string_view argument = argv[i];
    if (argument == "--text-only") {
      textOnly = true;
    } else if (argument == "--not-started") {
      notStarted = true;
    } else {
      return Usage();
    }
  }
  std::vector<unsigned char> file = ReadFile(argv[1]);
  if (file.size() < kHeaderSize) {
    std::cerr << "caching_emulator: cannot load " << argv[1] << "\n";
    return 2;
  }
  const std::size_t offset = Word(file, 0x18) & 0x1FFFFF;
  const std::size_t size = Word(file, 0x1C);
  if (size > file.size() - kHeaderSize || size > kRamSize - offset || offset < 0xD0) return Usage();

  auto ramBlock = std::make_unique<unsigned char[]>(kRamBlock);
  unsigned char* ram = ramBlock.get() + kRamOffset;
  helpers::WriteCallGates(ram);
  if (!notStarted) std::memcpy(ram + offset, file.data() + kHeaderSize, size);

  // The cache: the whole file, or its text; the text's implied RAM start lies inside its block.
  const std::size_t cached = textOnly ? size : file.size();
  const std::size_t front = textOnly ? 0 : kHeaderSize;
  const std::size_t cacheAt = kImpliedStartInCache + offset - front;
  auto cacheBlock = std::make_unique<unsigned char[]>(cacheAt + cached + kRamSize);
  std::memcpy(cacheBlock.get() + cacheAt, file.data() + kHeaderSize - front, cached);
  volatile unsigned char* wipe = file.data();
  for (std::size_t i = 0; i < file.size(); ++i) wipe[i] = 0;

  std::cout << "pid=" << platform::CurrentProcessId()
            << " ram=" << reinterpret_cast<std::uintptr_t>(ram)
            << " copy=" << reinterpret_cast<std::uintptr_t>(cacheBlock.get() + kImpliedStartInCache)
            << std::endl;
  helpers::WaitForQuit();
  return 0;
}
