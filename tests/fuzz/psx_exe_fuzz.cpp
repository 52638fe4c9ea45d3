// Fuzz target: the PS-X EXE reader on any bytes, whole and through a byte source.
#include <cstddef>
#include <cstdint>
#include <span>

#include "locator/psx_executable.h"
#include "tests/unit/memory_byte_source.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::span<const unsigned char> bytes(data, size);
  const auto whole = locator::ParsePsxExecutable(bytes);
  testing_support::MemoryByteSource source(bytes);
  const auto read = locator::ReadPsxExecutable(source, 0, size);
  // Both readers agree, and a text they accept lies inside the main RAM.
  if (static_cast<bool>(whole) != static_cast<bool>(read)) __builtin_trap();
  if (whole &&
      (whole->Text.empty() || whole->RamOffset() + whole->Text.size() > locator::kMainRamSize)) {
    __builtin_trap();
  }
  return 0;
}
