/*
 * Tells a raw sector's layout from its own bytes, and checks or rewrites the codes that belong to
 * that layout. KindOf picks the kind, and CoverageOf turns it into the offsets that CheckCodes and
 * WriteCodes share, so that both work on the same bytes. PatchedSector runs them in order: the
 * kind, a check of the old codes, a copy with the new bytes, fresh codes.
 */
#include "disc/raw_sector.h"

#include <algorithm>
#include <array>
#include <string>

#include "disc/byte_file.h"

namespace disc {
namespace {

constexpr std::size_t kModeByte = 15;
constexpr std::size_t kSubmode = 18;
constexpr unsigned char kForm2Bit = 0x20;
constexpr std::size_t kMode1Edc = 2064;  // over bytes 0-2063
constexpr std::size_t kForm1Edc = 2072;  // over bytes 16-2071
constexpr std::size_t kForm2Edc = 2348;  // over bytes 16-2347
constexpr std::size_t kSubheader = 16;

struct Coverage {
  std::size_t Start;   // the first byte the EDC covers
  std::size_t Stored;  // where it is stored, right after what it covers
  bool Ecc;
  bool ZeroHeader;  // P and Q taken with the header as zero
};

// Plain has no codes and shares the Form 2 answer only to complete the switch; CheckCodes and
// WriteCodes return before they would ask for it.
Coverage CoverageOf(SectorKind kind) {
  switch (kind) {
    case SectorKind::Mode1:
      return {0, kMode1Edc, true, false};
    case SectorKind::Mode2Form1:
      return {kSubheader, kForm1Edc, true, true};
    case SectorKind::Mode2Form2:
    case SectorKind::Plain:
      break;
  }
  return {kSubheader, kForm2Edc, false, false};
}

std::uint32_t EdcOf(const RawSector& sector, const Coverage& coverage) {
  return Edc(std::span<const unsigned char>(sector.data() + coverage.Start,
                                            coverage.Stored - coverage.Start));
}

}  // namespace

// 12 sync and 4 header bytes come first, and in Mode 2 another 8 of subheader.
std::size_t DataStart(SectorKind kind) {
  switch (kind) {
    case SectorKind::Mode1:
      return 16;
    case SectorKind::Mode2Form1:
    case SectorKind::Mode2Form2:
      return 24;
    case SectorKind::Plain:
      break;
  }
  return 0;
}

Result<SectorKind> KindOf(const RawSector& sector, std::uint64_t lba) {
  // Without the sync pattern the mode byte means nothing, so this is tested first.
  if (!std::equal(kSyncPattern.begin(), kSyncPattern.end(), sector.begin())) {
    return FailureAt(DiscError::kNoSync, lba);
  }
  switch (sector[kModeByte]) {
    case 0:
      return FailureAt(DiscError::kNotDataSector, lba);
    case 1:
      return SectorKind::Mode1;
    case 2:
      return (sector[kSubmode] & kForm2Bit) != 0 ? SectorKind::Mode2Form2 : SectorKind::Mode2Form1;
    default:
      return FailureAt(DiscError::kUnknownMode, lba, std::to_string(sector[kModeByte]));
  }
}

Result<void> CheckCodes(const RawSector& sector, SectorKind kind, std::uint64_t lba) {
  if (kind == SectorKind::Plain) return {};
  const Coverage coverage = CoverageOf(kind);
  const std::uint32_t stored = LittleEndian32(sector.data() + coverage.Stored);
  const bool noEdc = kind == SectorKind::Mode2Form2 && stored == 0;
  if (!noEdc && stored != EdcOf(sector, coverage)) {
    return FailureAt(DiscError::kCodesWrong, lba, "EDC");
  }
  if (coverage.Ecc && !EccMatches(sector, coverage.ZeroHeader)) {
    return FailureAt(DiscError::kCodesWrong, lba, "ECC");
  }
  return {};
}

void WriteCodes(RawSector& sector, SectorKind kind) {
  if (kind == SectorKind::Plain) return;
  const Coverage coverage = CoverageOf(kind);
  // The EDC goes in first: P and Q cover bytes 12-2075, where Mode 1 and Form 1 store it, so
  // parity taken earlier would not match the finished sector.
  PutLittleEndian32(sector.data() + coverage.Stored, EdcOf(sector, coverage));
  if (coverage.Ecc) ComputeEcc(sector, coverage.ZeroHeader);
}

Result<RawSector> PatchedSector(const RawSector& sector, std::uint64_t lba, std::size_t at,
                                std::span<const unsigned char> bytes) {
  const Result<SectorKind> kind = KindOf(sector, lba);
  if (!kind) return kind.Why();
  if (*kind == SectorKind::Mode2Form2) return FailureAt(DiscError::kForm2Sector, lba);
  // `at` is tested first so that the subtraction cannot wrap; at 2040 up to 8 bytes fit.
  if (at > kDataSize || bytes.size() > kDataSize - at) {
    Failure failure = FailureAt(DiscError::kRangePastImage, lba);
    failure.Offset = at;
    failure.End = at + bytes.size();
    failure.Size = kDataSize;
    return failure;
  }
  // Fresh codes over a damaged sector would make its damage look right, so it is refused before
  // anything is copied.
  const Result<void> right = CheckCodes(sector, *kind, lba);
  if (!right) return right.Why();
  RawSector patched = sector;
  // Data byte 100 is sector byte 116 in Mode 1 and 124 in Form 1.
  std::copy(bytes.begin(), bytes.end(), patched.begin() + static_cast<long>(DataStart(*kind) + at));
  WriteCodes(patched, *kind);
  return patched;
}

}  // namespace disc
