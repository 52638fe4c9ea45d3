#pragma once
// Appliers written from the formats' public descriptions, independent of the product's readers
// and writers: a PPF (1.0, 2.0, 3.0, with undo) or an IPS applied to an image as a player's tool
// applies it. They grow the image where a record writes beyond its end and fail the test on a
// file they cannot walk.

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

namespace testing_support {

using Bytes = std::vector<std::uint8_t>;

inline std::uint64_t Number(const Bytes& file, std::size_t at, int size, bool bigEndian) {
  std::uint64_t value = 0;
  for (int i = 0; i < size; ++i) {
    const std::uint64_t byte = file.at(at + static_cast<std::size_t>(i));
    value |= bigEndian ? byte << (8 * (size - 1 - i)) : byte << (8 * i);
  }
  return value;
}

inline void Put(Bytes& image, std::uint64_t offset, const std::uint8_t* bytes, std::size_t size) {
  if (image.size() < offset + size) image.resize(offset + size);
  std::copy(bytes, bytes + size, image.begin() + static_cast<std::ptrdiff_t>(offset));
}

// Applies a PPF; with `undo`, a 3.0 with undo data is taken back instead.
inline Bytes ApplyPpf(Bytes image, const Bytes& ppf, bool undo = false) {
  const std::string magic(ppf.begin(), ppf.begin() + 5);
  std::size_t at = 56;
  int offsetSize = 4;
  bool hasUndo = false;
  if (magic == "PPF20") at = 56 + 4 + 1024;
  if (magic == "PPF30") {
    offsetSize = 8;
    hasUndo = ppf.at(58) == 1;
    at = ppf.at(57) == 1 ? 60 + 1024 : 60;
  }
  std::size_t end = ppf.size();
  const std::string endMark = "@END_FILE_ID.DIZ";
  for (const std::size_t tail : {endMark.size() + 2, endMark.size() + 4}) {
    if (ppf.size() >= tail &&
        std::string(ppf.end() - static_cast<std::ptrdiff_t>(tail),
                    ppf.end() - static_cast<std::ptrdiff_t>(tail) + 16) == endMark) {
      const std::uint64_t length = Number(ppf, ppf.size() - tail + 16, 2, false);
      end = ppf.size() - tail - static_cast<std::size_t>(length) - 18;
    }
  }
  while (at < end) {
    const std::uint64_t offset = Number(ppf, at, offsetSize, false);
    const std::size_t length = ppf.at(at + static_cast<std::size_t>(offsetSize));
    at += static_cast<std::size_t>(offsetSize) + 1;
    EXPECT_LE(at + length * (hasUndo ? 2 : 1), end) << "a record beyond the PPF's end";
    const std::size_t from = undo ? at + length : at;
    Put(image, offset, ppf.data() + from, length);
    at += length * (hasUndo ? 2 : 1);
  }
  return image;
}

inline Bytes ApplyIps(Bytes image, const Bytes& ips) {
  EXPECT_EQ(std::string(ips.begin(), ips.begin() + 5), "PATCH");
  std::size_t at = 5;
  while (at + 3 <= ips.size() &&
         std::string(ips.begin() + static_cast<std::ptrdiff_t>(at),
                     ips.begin() + static_cast<std::ptrdiff_t>(at) + 3) != "EOF") {
    const std::uint64_t offset = Number(ips, at, 3, true);
    const std::size_t size = Number(ips, at + 3, 2, true);
    at += 5;
    if (size == 0) {
      const Bytes run(Number(ips, at, 2, true), ips.at(at + 2));
      Put(image, offset, run.data(), run.size());
      at += 3;
    } else {
      EXPECT_LE(at + size, ips.size()) << "a record beyond the IPS's end";
      Put(image, offset, ips.data() + at, size);
      at += size;
    }
  }
  EXPECT_EQ(at + 3, ips.size()) << "the IPS ends with EOF";
  return image;
}

}  // namespace testing_support
