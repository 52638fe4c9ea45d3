#pragma once
// A PlayStation executable (PS-X EXE): a 2048-byte header that names the load address and the
// size of the text, then the text itself, which the console copies into its main RAM.

#include <cstdint>
#include <span>
#include <vector>

#include "locator/byte_source.h"
#include "locator/main_ram.h"

namespace locator {

inline constexpr std::size_t kPsxExeHeaderSize = 0x800;

struct PsxExecutable {
  std::uint32_t LoadAddress = 0;  // where the text lies in the console's address space
  std::vector<unsigned char> Text;

  // Where the text begins, counted from the start of the main RAM.
  std::uint32_t RamOffset() const { return LoadAddress & 0x1FFFFFFF; }
};

// The header and text of a PS-X EXE held in `bytes` (the file, or at least its header and text).
// Refuses a file without the "PS-X EXE" signature, one too short for its header or for the text
// that the header announces, and a text that does not lie inside the 2 MiB main RAM.
platform::Result<PsxExecutable> ParsePsxExecutable(std::span<const unsigned char> bytes);

// The same for the `size` bytes of `source` from `offset` on; reads no more than the header and
// the text it announces.
platform::Result<PsxExecutable> ReadPsxExecutable(ByteSource& source, std::uint64_t offset,
                                                  std::uint64_t size);

// Whether the bytes start with the "PS-X EXE" signature.
bool HasPsxExeSignature(std::span<const unsigned char> bytes);

}  // namespace locator
