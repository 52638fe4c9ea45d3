#pragma once
// A disc image seen as its data: data offset = sector x 2048 + byte, as an ISO image holds it,
// whatever the sectors look like in the file (2048-byte ISO sectors, or raw 2352-byte sectors of
// Mode 1 or Mode 2, each sector told by its own header). Reads cross sectors; a write is planned
// first (every touched sector read and its codes checked, the new sectors computed in memory)
// and then written, sector by sector, untouched sectors left alone.

#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <vector>

#include "disc/byte_file.h"
#include "disc/disc_error.h"
#include "disc/raw_sector.h"

namespace disc {

enum class Layout { Iso2048, Raw2352 };

// One sector that a data range touches, and where in the file it lies.
struct TouchedSector {
  std::uint64_t Lba = 0;
  std::uint64_t RawOffset = 0;  // of the whole sector in the image file
  std::size_t RawSize = 0;      // 2352, or 2048 for an ISO image
  std::size_t First = 0;        // the range's first data byte in this sector (0-2047)
  std::size_t Count = 0;        // the range's data bytes in this sector
};

// Bytes to put at a data offset.
struct DataPiece {
  std::uint64_t Offset = 0;
  std::span<const unsigned char> Bytes;
};

// A sector as it will be written: its whole raw bytes (data replaced, codes computed afresh).
struct PlannedSector {
  std::uint64_t Lba = 0;
  std::uint64_t RawOffset = 0;
  std::vector<unsigned char> Bytes;  // RawSize bytes
};

struct WritePlan {
  std::vector<PlannedSector> Sectors;  // in ascending order, each once
};

class DiscImage {
 public:
  // The image in `file` from byte `start` on (where a .cue's data track begins in its file), its
  // layout told from its bytes; refused where it is no CD image. The file must outlive the image.
  static Result<DiscImage> Open(ByteFile& file, std::uint64_t start = 0);

  Layout SectorLayout() const { return layout_; }
  std::uint64_t SectorCount() const { return sectors_; }
  std::uint64_t DataSize() const { return sectors_ * kDataSize; }
  std::size_t RawSectorSize() const {
    return layout_ == Layout::Raw2352 ? kRawSectorSize : kDataSize;
  }
  // The layout in words: "ISO 9660 image of 2048-byte sectors", "raw image of 2352-byte sectors,
  // Mode 2".
  std::string Described() const;

  // The kind of one sector (Plain for an ISO image).
  Result<SectorKind> KindOf(std::uint64_t lba) const;
  // The whole stored bytes of one sector (RawSectorSize of them).
  Result<std::vector<unsigned char>> ReadRaw(std::uint64_t lba) const;

  // The data bytes from `offset` on; Form 2 and empty sectors are refused.
  Result<void> Read(std::uint64_t offset, std::span<unsigned char> bytes) const;

  // The sectors a data range touches, in order: the raw bytes a write of it replaces.
  Result<std::vector<TouchedSector>> Touched(std::uint64_t offset, std::uint64_t count) const;

  // The sectors that writing the pieces produces (a later piece wins where pieces overlap). Every
  // touched sector is read and checked before any is planned: a sector whose codes do not match
  // its data, a Form 2 or an empty sector, or a range beyond the image refuses the whole plan.
  Result<WritePlan> PlanWrite(std::span<const DataPiece> pieces) const;
  Result<WritePlan> PlanWrite(std::uint64_t offset, std::span<const unsigned char> bytes) const;

  // Writes a plan's sectors, nothing else.
  Result<void> Write(const WritePlan& plan) const;

 private:
  DiscImage(ByteFile& file, std::uint64_t start, Layout layout)
      : file_(&file),
        start_(start),
        layout_(layout),
        sectors_((file.Size() - start) / RawSectorSize()) {}
  std::uint64_t RawOffsetOf(std::uint64_t lba) const { return start_ + lba * RawSectorSize(); }
  Result<void> CheckRange(std::uint64_t offset, std::uint64_t count) const;
  Result<RawSector> ReadSector(std::uint64_t lba) const;

  ByteFile* file_;
  std::uint64_t start_;
  Layout layout_;
  std::uint64_t sectors_;
};

}  // namespace disc
