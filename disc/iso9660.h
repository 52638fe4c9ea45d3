#pragma once
// The ISO 9660 file system of a disc: the primary volume descriptor at sector 16, the directory
// tree from its root record, and files looked up by path. Paths take '/' or '\' between their
// parts, any letter case, with or without the ";1" version. Malformed structures (records that
// do not fit, extents beyond the image, directories that contain themselves) are refused; no
// walk reads a directory twice or more than a bounded amount of it.

#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "disc/disc_error.h"
#include "disc/disc_image.h"

namespace disc {

struct DiscFile {
  std::string Path;        // as the disc spells it: "DATA/TEXT.BIN" (no version), "" for the root
  std::uint64_t Lba = 0;   // the first sector of its extent
  std::uint64_t Size = 0;  // in data bytes, as its directory record says
  bool Directory = false;

  // Where the file's first byte lies in the disc's data.
  std::uint64_t DataOffset() const { return Lba * kDataSize; }
};

// The root directory that the primary volume descriptor names; refused without one.
Result<DiscFile> RootDirectory(const DiscImage& disc);

// The file at `path`; a directory there is refused. A failure names the path as far as it was
// found, spelt as given.
Result<DiscFile> FindFile(const DiscImage& disc, std::string_view path);

// The first `limit` bytes (at most) of a file.
Result<std::vector<unsigned char>> ReadFile(const DiscImage& disc, const DiscFile& file,
                                            std::size_t limit);

// The data offset of `count` bytes from `offset` in a file; refused where they end beyond it.
Result<std::uint64_t> DataOffsetIn(const DiscFile& file, std::uint64_t offset, std::uint64_t count);

// Every file and directory of the disc below the root: a directory's entries in the order of its
// records, then those of its first subdirectory, and so on.
Result<void> WalkFiles(const DiscImage& disc, const std::function<void(const DiscFile&)>& visit);

}  // namespace disc
