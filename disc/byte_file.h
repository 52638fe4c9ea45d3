#pragma once
// Random access to the bytes of a disc image: a file on disk (image_file.h) or a buffer in memory.
// The readers and the writer of this library take their bytes through this alone, so that a huge
// or short image never costs more than the bytes asked for.

#include <cstddef>
#include <cstdint>

#include "platform/result.h"

namespace disc {

class ByteFile {
 public:
  virtual ~ByteFile() = default;
  virtual std::uint64_t Size() const = 0;
  // Reads exactly `count` bytes at `offset`; fails with io_error where the file ends before.
  virtual platform::Result<void> ReadAt(std::uint64_t offset, unsigned char* buffer,
                                        std::size_t count) = 0;
  // Writes exactly `count` bytes at `offset`, inside the file (an image never grows here); a file
  // opened for reading only fails with read_only_file_system.
  virtual platform::Result<void> WriteAt(std::uint64_t offset, const unsigned char* buffer,
                                         std::size_t count) = 0;
};

inline std::uint32_t LittleEndian32(const unsigned char* bytes) {
  return static_cast<std::uint32_t>(bytes[0]) | static_cast<std::uint32_t>(bytes[1]) << 8 |
         static_cast<std::uint32_t>(bytes[2]) << 16 | static_cast<std::uint32_t>(bytes[3]) << 24;
}

inline void PutLittleEndian32(unsigned char* bytes, std::uint32_t value) {
  for (int i = 0; i < 4; ++i) bytes[i] = static_cast<unsigned char>(value >> (8 * i));
}

}  // namespace disc
