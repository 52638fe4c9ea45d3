#pragma once
// The bytes of a buffer as the locator's readers take a file's: the tests and fuzz targets hand
// them made-up executables and CD images without writing a file.

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <span>

#include "locator/byte_source.h"

namespace testing_support {

class MemoryByteSource final : public locator::ByteSource {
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

 private:
  std::span<const unsigned char> bytes_;
};

}  // namespace testing_support
