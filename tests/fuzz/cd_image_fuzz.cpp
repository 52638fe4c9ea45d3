// Fuzz target: a file given to --exe, read as a PS-X EXE or a CD image (ISO or raw BIN), and
// SYSTEM.CNF's BOOT line on the same bytes.
#include <cstddef>
#include <cstdint>
#include <span>
#include <string_view>

#include "locator/cd_image.h"
#include "locator/game_file_error.h"
#include "tests/unit/memory_byte_source.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  testing_support::MemoryByteSource source(std::span<const unsigned char>(data, size));
  const auto executable = locator::LoadGameExecutable(source);
  if (executable && executable->Text.size() > locator::kMainRamSize) __builtin_trap();
  if (!executable && locator::DescribeRefusal(executable.Error(), executable.Context()).empty()) {
    __builtin_trap();
  }
  const auto path =
      locator::BootPathOfSystemCnf(std::string_view(reinterpret_cast<const char*>(data), size));
  if (path && (path->empty() || path->back().empty())) __builtin_trap();
  return 0;
}
