/*
 * Maps data offsets to the sectors of an image file. Open tells the layout from the bytes, and the
 * sector size, the sector count and the place of the data within a sector all follow from it. Read
 * and PlanWrite cut their ranges into pieces per sector with Touched and fetch whole sectors
 * through ReadSector. PlanWrite only reads; the file changes in Write alone, which takes a
 * finished plan, so a refusal during planning leaves the image as it was.
 */
#include "disc/disc_image.h"

#include <algorithm>
#include <array>
#include <cstring>

namespace disc {
namespace {

constexpr std::uint64_t kVolumeSector = 16;
constexpr std::array<unsigned char, 5> kStandardId = {'C', 'D', '0', '0', '1'};

// The expected bytes must fit the 16-byte buffer. A file that is too short and a read that fails
// both count as no match, so Open reports them as no CD image rather than as a read error.
bool HasAt(ByteFile& file, std::uint64_t offset, std::span<const unsigned char> expected) {
  std::array<unsigned char, 16> found{};
  return file.Size() >= offset + expected.size() &&
         file.ReadAt(offset, found.data(), expected.size()) &&
         std::equal(expected.begin(), expected.end(), found.begin());
}

// Raw sectors start with the sync pattern: the first sector, or the volume descriptor's.
bool LooksRaw(ByteFile& file, std::uint64_t start) {
  return HasAt(file, start, kSyncPattern) ||
         HasAt(file, start + kVolumeSector * kRawSectorSize, kSyncPattern);
}

bool LooksIso(ByteFile& file, std::uint64_t start) {
  // The identifier follows the descriptor's type byte, hence the 1: with a start of 0 it is looked
  // for at 16 * 2048 + 1 = 32769.
  return HasAt(file, start + kVolumeSector * kDataSize + 1, kStandardId);
}

Failure ReadFailure(const platform::Result<void>& read) {
  return SystemFailure(DiscError::kUnreadable, read.Error());
}

}  // namespace

Result<DiscImage> DiscImage::Open(ByteFile& file, std::uint64_t start) {
  // The constructor subtracts the start from the file's size; with a start past the end the
  // unsigned result would wrap round to a huge sector count.
  if (start > file.Size()) return Failure{DiscError::kNotAnImage};
  if (LooksRaw(file, start)) return DiscImage(file, start, Layout::Raw2352);
  if (LooksIso(file, start)) return DiscImage(file, start, Layout::Iso2048);
  return Failure{DiscError::kNotAnImage};
}

std::string DiscImage::Described() const {
  if (layout_ == Layout::Iso2048) return "ISO 9660 image of 2048-byte sectors";
  std::string text = "raw image of 2352-byte sectors";
  // An image too short to have sector 16 is judged by its first sector. Where that cannot be told
  // either, the text simply leaves the mode out.
  const std::uint64_t probe = sectors_ > kVolumeSector ? kVolumeSector : 0;
  const Result<SectorKind> kind = KindOf(probe);
  if (kind) text += *kind == SectorKind::Mode1 ? ", Mode 1" : ", Mode 2";
  return text;
}

Result<RawSector> DiscImage::ReadSector(std::uint64_t lba) const {
  if (lba >= sectors_) return FailureAt(DiscError::kSectorPastImage, lba);
  // The buffer has room for a raw sector in either layout. For an ISO image only its first 2048
  // bytes are filled, so callers that hand on the whole sector cut it at RawSectorSize().
  RawSector sector{};
  const std::size_t size = RawSectorSize();
  const platform::Result<void> read = file_->ReadAt(RawOffsetOf(lba), sector.data(), size);
  if (!read) {
    Failure failure = ReadFailure(read);
    failure.Lba = lba;
    return failure;
  }
  return sector;
}

Result<SectorKind> DiscImage::KindOf(std::uint64_t lba) const {
  // ISO sectors carry no header to tell a kind from, so the range check is all that is needed and
  // nothing is read.
  if (layout_ == Layout::Iso2048) {
    if (lba >= sectors_) return FailureAt(DiscError::kSectorPastImage, lba);
    return SectorKind::Plain;
  }
  const Result<RawSector> sector = ReadSector(lba);
  if (!sector) return sector.Why();
  // The qualifier is needed: inside the class the plain name finds the member, not the free
  // function.
  return disc::KindOf(*sector, lba);
}

Result<std::vector<unsigned char>> DiscImage::ReadRaw(std::uint64_t lba) const {
  const Result<RawSector> sector = ReadSector(lba);
  if (!sector) return sector.Why();
  return std::vector<unsigned char>(sector->begin(),
                                    sector->begin() + static_cast<long>(RawSectorSize()));
}

Result<void> DiscImage::CheckRange(std::uint64_t offset, std::uint64_t count) const {
  // Compares by subtraction because offset + count can wrap: offset 10 with a count of 2^64 - 5
  // would sum to 5 and pass. An empty range right at the end of the data is accepted.
  if (offset <= DataSize() && count <= DataSize() - offset) return {};
  Failure failure{DiscError::kRangePastImage};
  failure.Offset = offset;
  failure.End = offset + count;
  failure.Size = DataSize();
  return failure;
}

Result<std::vector<TouchedSector>> DiscImage::Touched(std::uint64_t offset,
                                                      std::uint64_t count) const {
  const Result<void> inside = CheckRange(offset, count);
  if (!inside) return inside.Why();
  std::vector<TouchedSector> touched;
  // For offset 5000 and count 3000 the first piece is sector 2 from byte 904 with 1144 bytes, the
  // second sector 3 from byte 0 with 1856. The sum in the condition cannot wrap, since CheckRange
  // has passed. A count of 0 gives an empty list.
  for (std::uint64_t at = offset; at < offset + count;) {
    TouchedSector sector;
    sector.Lba = at / kDataSize;
    sector.RawOffset = RawOffsetOf(sector.Lba);
    sector.RawSize = RawSectorSize();
    sector.First = static_cast<std::size_t>(at % kDataSize);
    sector.Count = static_cast<std::size_t>(
        std::min<std::uint64_t>(kDataSize - sector.First, offset + count - at));
    at += sector.Count;
    touched.push_back(sector);
  }
  return touched;
}

Result<void> DiscImage::Read(std::uint64_t offset, std::span<unsigned char> bytes) const {
  const Result<std::vector<TouchedSector>> touched = Touched(offset, bytes.size());
  if (!touched) return touched.Why();
  std::size_t done = 0;
  // Pieces are copied as they are read, so a failure at a later sector leaves the front of the
  // caller's buffer already overwritten.
  for (const TouchedSector& piece : *touched) {
    const Result<RawSector> sector = ReadSector(piece.Lba);
    if (!sector) return sector.Why();
    SectorKind kind = SectorKind::Plain;
    if (layout_ == Layout::Raw2352) {
      const Result<SectorKind> told = disc::KindOf(*sector, piece.Lba);
      if (!told) return told.Why();
      if (*told == SectorKind::Mode2Form2) return FailureAt(DiscError::kForm2Sector, piece.Lba);
      kind = *told;
    }
    std::memcpy(bytes.data() + done, sector->data() + DataStart(kind) + piece.First, piece.Count);
    done += piece.Count;
  }
  return {};
}

Result<WritePlan> DiscImage::PlanWrite(std::span<const DataPiece> pieces) const {
  // The bytes are views into the caller's pieces, which must stay valid until the plan is made;
  // the plan itself holds copies.
  struct Segment {
    std::uint64_t Lba;
    std::size_t First;
    std::span<const unsigned char> Bytes;
  };
  std::vector<Segment> segments;
  for (const DataPiece& piece : pieces) {
    const Result<std::vector<TouchedSector>> touched = Touched(piece.Offset, piece.Bytes.size());
    if (!touched) return touched.Why();
    std::size_t done = 0;
    for (const TouchedSector& sector : *touched) {
      segments.push_back({sector.Lba, sector.First, piece.Bytes.subspan(done, sector.Count)});
      done += sector.Count;
    }
  }
  // Sorting brings all segments of one sector together, so that it is read once and planned once.
  // The sort must be stable: segments of the same sector keep the order of their pieces, which is
  // what lets a later piece win.
  std::stable_sort(segments.begin(), segments.end(),
                   [](const Segment& a, const Segment& b) { return a.Lba < b.Lba; });
  WritePlan plan;
  for (std::size_t i = 0; i < segments.size();) {
    const std::uint64_t lba = segments[i].Lba;
    Result<RawSector> sector = ReadSector(lba);
    if (!sector) return sector.Why();
    // Moves the outer loop's index on. Pieces of 100 bytes at 100 and at 2000 give segments in
    // sectors 0, 0 and 1: the first round here takes two of them, the next round one.
    for (; i < segments.size() && segments[i].Lba == lba; ++i) {
      if (layout_ == Layout::Iso2048) {
        std::copy(segments[i].Bytes.begin(), segments[i].Bytes.end(),
                  sector->begin() + static_cast<long>(segments[i].First));
        continue;
      }
      // The first segment checks the stored codes; the later ones see the codes just computed.
      Result<RawSector> patched = PatchedSector(*sector, lba, segments[i].First, segments[i].Bytes);
      if (!patched) return patched.Why();
      *sector = *patched;
    }
    plan.Sectors.push_back(
        {lba, RawOffsetOf(lba),
         std::vector<unsigned char>(sector->begin(),
                                    sector->begin() + static_cast<long>(RawSectorSize()))});
  }
  return plan;
}

Result<WritePlan> DiscImage::PlanWrite(std::uint64_t offset,
                                       std::span<const unsigned char> bytes) const {
  const DataPiece piece{offset, bytes};
  return PlanWrite(std::span<const DataPiece>(&piece, 1));
}

Result<void> DiscImage::Write(const WritePlan& plan) const {
  // Stops at the first sector that fails; those before it are already written, and the failure's
  // Lba tells how far it got. The bytes stem from the file as PlanWrite found it, so a change to
  // these sectors in between would be overwritten.
  for (const PlannedSector& sector : plan.Sectors) {
    const platform::Result<void> written =
        file_->WriteAt(sector.RawOffset, sector.Bytes.data(), sector.Bytes.size());
    if (!written) {
      Failure failure = SystemFailure(DiscError::kUnwritable, written.Error());
      failure.Lba = sector.Lba;
      return failure;
    }
  }
  return {};
}

}  // namespace disc
