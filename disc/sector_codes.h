#pragma once
// The error detection and correction codes of a raw 2352-byte CD sector: the EDC, a 32-bit CRC
// over the sector's start, and the ECC, two Reed-Solomon parity layers (P over columns, Q over
// diagonals) that Mode 1 and Mode 2 Form 1 sectors carry.

#include <array>
#include <cstddef>
#include <cstdint>
#include <span>

namespace disc {

inline constexpr std::size_t kRawSectorSize = 2352;
inline constexpr std::size_t kDataSize = 2048;
using RawSector = std::array<unsigned char, kRawSectorSize>;
// The 12 bytes that every raw sector starts with.
inline constexpr std::array<unsigned char, 12> kSyncPattern = {0x00, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF,
                                                               0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0x00};

// The CRC of the bytes (polynomial (x^16+x^15+x^2+1)(x^16+x^2+x+1), reflected, initial 0).
std::uint32_t Edc(std::span<const unsigned char> bytes);

// The 172 P and 104 Q parity bytes (2076-2351) of a sector whose bytes 12-2075 are final. Mode 2
// Form 1 sectors compute them with the header (12-15) taken as zero: `zeroHeader`.
void ComputeEcc(RawSector& sector, bool zeroHeader);

// Whether the stored parity bytes are those that ComputeEcc would write.
bool EccMatches(const RawSector& sector, bool zeroHeader);

}  // namespace disc
