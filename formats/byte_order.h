/*
 * Converts between integers and runs of `size` bytes, from 0 to 8; nothing here tests bounds, so a
 * read must lie within its span.
 */
#pragma once
// Little- and big-endian numbers in a patch file's bytes.

#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

namespace formats {

inline std::uint64_t ReadLittle(std::span<const std::uint8_t> bytes, std::size_t at, int size) {
  std::uint64_t value = 0;
  // From the last byte down, so that the first ends up lowest: 34 12 gives 0x1234.
  for (int i = size - 1; i >= 0; --i)
    value = (value << 8) | bytes[at + static_cast<std::size_t>(i)];
  return value;
}

inline std::uint64_t ReadBig(std::span<const std::uint8_t> bytes, std::size_t at, int size) {
  std::uint64_t value = 0;
  for (int i = 0; i < size; ++i) value = (value << 8) | bytes[at + static_cast<std::size_t>(i)];
  return value;
}

// Only the low `size` bytes are kept: 0x12345 in 2 bytes gives 45 23.
inline void AppendLittle(std::vector<std::uint8_t>& out, std::uint64_t value, int size) {
  for (int i = 0; i < size; ++i) out.push_back(static_cast<std::uint8_t>(value >> (8 * i)));
}

inline void AppendBig(std::vector<std::uint8_t>& out, std::uint64_t value, int size) {
  for (int i = size - 1; i >= 0; --i) out.push_back(static_cast<std::uint8_t>(value >> (8 * i)));
}

}  // namespace formats
