#pragma once
// The bytes of a buffer as the readers take a file's: the tests and fuzz targets hand them
// made-up executables and CD images without writing a file. MemoryByteSource reads a buffer;
// MemoryByteFile also writes into one it does not own.

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <span>
#include <vector>

#include "disc/byte_file.h"

namespace testing_support {

class MemoryByteSource final : public disc::ByteFile {
 public:
  explicit MemoryByteSource(std::span<const unsigned char> bytes) : bytes_(bytes) {}
  std::uint64_t Size() const override { return bytes_.size(); }
  platform::Result<void> ReadAt(std::uint64_t offset, unsigned char* buffer,
                                std::size_t count) override {
    if (offset > bytes_.size() || count > bytes_.size() - offset) {
      return std::make_error_code(std::errc::io_error);
    }
    if (count != 0) std::memcpy(buffer, bytes_.data() + offset, count);
    return {};
  }
  platform::Result<void> WriteAt(std::uint64_t, const unsigned char*, std::size_t) override {
    return std::make_error_code(std::errc::read_only_file_system);
  }

 private:
  std::span<const unsigned char> bytes_;
};

class MemoryByteFile final : public disc::ByteFile {
 public:
  explicit MemoryByteFile(std::vector<unsigned char>& bytes) : bytes_(bytes) {}
  std::uint64_t Size() const override { return bytes_.size(); }
  platform::Result<void> ReadAt(std::uint64_t offset, unsigned char* buffer,
                                std::size_t count) override {
    return MemoryByteSource(bytes_).ReadAt(offset, buffer, count);
  }
  platform::Result<void> WriteAt(std::uint64_t offset, const unsigned char* buffer,
                                 std::size_t count) override {
    if (offset > bytes_.size() || count > bytes_.size() - offset) {
      return std::make_error_code(std::errc::io_error);
    }
    if (count != 0) std::memcpy(bytes_.data() + offset, buffer, count);
    ++writes_;
    return {};
  }
  // How many writes reached the buffer.
  std::size_t Writes() const { return writes_; }

 private:
  std::vector<unsigned char>& bytes_;
  std::size_t writes_ = 0;
};

}  // namespace testing_support
