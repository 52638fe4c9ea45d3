#pragma once
// One raw 2352-byte sector: what it is, told from its own header and subheader, whether its
// stored codes match its data, and the same sector with some data bytes replaced and its codes
// computed afresh (sync, header and subheader kept as they are).

#include <cstddef>
#include <cstdint>
#include <span>

#include "disc/disc_error.h"
#include "disc/sector_codes.h"

namespace disc {

enum class SectorKind {
  Mode1,       // 2048 data bytes at 16, EDC and ECC
  Mode2Form1,  // 2048 data bytes at 24, EDC and ECC
  Mode2Form2,  // 2324 bytes at 24 (XA audio, video), EDC only
  Plain,       // a 2048-byte sector of an ISO image: data only
};

// The offset of a kind's data bytes in its sector.
std::size_t DataStart(SectorKind kind);

// The kind of a raw sector; a sector without sync, of mode 0 or an unknown mode is refused.
Result<SectorKind> KindOf(const RawSector& sector, std::uint64_t lba);

// Whether a raw sector's stored EDC (and ECC, for Mode 1 and Form 1) match its bytes; a Form 2
// sector whose EDC is 0 has none, which matches. Refused names the code that does not match.
Result<void> CheckCodes(const RawSector& sector, SectorKind kind, std::uint64_t lba);

// Writes the sector's EDC (and ECC) for its present bytes.
void WriteCodes(RawSector& sector, SectorKind kind);

// The sector with `bytes` in place of its data bytes from `at` on, codes computed afresh. The
// old sector's codes are checked first: a sector that was not right before is refused, as is a
// Form 2 sector and a range beyond the sector's 2048 data bytes.
Result<RawSector> PatchedSector(const RawSector& sector, std::uint64_t lba, std::size_t at,
                                std::span<const unsigned char> bytes);

}  // namespace disc
