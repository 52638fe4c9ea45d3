#pragma once
// Random access to the bytes of a file the user names: the readers of executables and CD images
// take their bytes through this, so that a huge or short file never costs more than the few bytes
// that are asked for.

#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <system_error>

#include "platform/result.h"

namespace locator {

class ByteSource {
 public:
  virtual ~ByteSource() = default;
  virtual std::uint64_t Size() const = 0;
  // Reads exactly `count` bytes at `offset`; fails with io_error where the source ends before.
  virtual platform::Result<void> ReadAt(std::uint64_t offset, unsigned char* buffer,
                                        std::size_t count) = 0;
};

// A file opened for reading only, or why it cannot be.
platform::Result<std::unique_ptr<ByteSource>> OpenFileByteSource(const std::string& name);

inline std::uint32_t LittleEndian32(const unsigned char* bytes) {
  return static_cast<std::uint32_t>(bytes[0]) | static_cast<std::uint32_t>(bytes[1]) << 8 |
         static_cast<std::uint32_t>(bytes[2]) << 16 | static_cast<std::uint32_t>(bytes[3]) << 24;
}

}  // namespace locator
