// Fuzz target: the disc library's reader and writer on a small disc built from the input. Byte 0
// modulo 5 chooses the layout (ISO sectors, raw Mode 1 or Mode 2 sectors wrapped around the
// input's 2048-byte pieces, or the input as raw sectors as it is) or a .cue sheet (the rest is
// its text); for a disc the rest is the disc from its volume descriptor (sector 16) on, at most
// 4 sectors (small inputs keep the runs fast); the 16 sectors before it read as zeros. The target
// walks the file system, looks files up and reads them; where byte 0 / 5 is odd it also plans
// and writes a few bytes into the first file it found. Rules: every failure has words; a write
// changes the touched sectors alone, leaves them with right codes and reads back.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "disc/cue_sheet.h"
#include "disc/disc_image.h"
#include "disc/iso9660.h"
#include "tests/fuzz/fuzz_check.h"

namespace {

constexpr std::size_t kLeadSectors = 16;
constexpr std::size_t kMaxSectors = 4;

// An image whose first 16 sectors are zeros and are not stored.
class LeadInImage final : public disc::ByteFile {
 public:
  LeadInImage(std::vector<unsigned char>& stored, std::size_t sectorSize)
      : stored_(stored), lead_(kLeadSectors * sectorSize) {}
  std::uint64_t Size() const override { return lead_ + stored_.size(); }
  platform::Result<void> ReadAt(std::uint64_t offset, unsigned char* buffer,
                                std::size_t count) override {
    if (offset > Size() || count > Size() - offset)
      return std::make_error_code(std::errc::io_error);
    const std::size_t zeros =
        offset < lead_ ? static_cast<std::size_t>(std::min<std::uint64_t>(lead_ - offset, count))
                       : 0;
    std::memset(buffer, 0, zeros);
    if (count > zeros) {
      std::memcpy(buffer + zeros, stored_.data() + (offset + zeros - lead_), count - zeros);
    }
    return {};
  }
  platform::Result<void> WriteAt(std::uint64_t offset, const unsigned char* buffer,
                                 std::size_t count) override {
    if (offset < lead_ || offset > Size() || count > Size() - offset) {
      return std::make_error_code(std::errc::io_error);
    }
    std::memcpy(stored_.data() + (offset - lead_), buffer, count);
    return {};
  }

 private:
  std::vector<unsigned char>& stored_;
  std::uint64_t lead_;
};

// Each 2048-byte piece of `data` in a raw sector of `mode`, codes left as zeros.
std::vector<unsigned char> Wrapped(std::span<const unsigned char> data, int mode) {
  const std::size_t sectors = std::min(kMaxSectors, (data.size() + 2047) / 2048);
  std::vector<unsigned char> raw(sectors * disc::kRawSectorSize, 0);
  for (std::size_t s = 0; s < sectors; ++s) {
    unsigned char* sector = raw.data() + s * disc::kRawSectorSize;
    std::memset(sector + 1, 0xFF, 10);
    const std::size_t frame = kLeadSectors + s + 150;
    const auto bcd = [](std::size_t v) {
      return static_cast<unsigned char>((v / 10) << 4 | v % 10);
    };
    sector[12] = bcd(frame / 4500);
    sector[13] = bcd(frame / 75 % 60);
    sector[14] = bcd(frame % 75);
    sector[15] = static_cast<unsigned char>(mode);
    if (mode == 2) sector[18] = sector[22] = 0x08;
    const std::size_t take = std::min<std::size_t>(2048, data.size() - s * 2048);
    std::memcpy(sector + (mode == 2 ? 24 : 16), data.data() + s * 2048, take);
  }
  return raw;
}

void RequireWords(const disc::Failure& failure) {
  fuzzing::Require(!disc::Describe(failure).empty(), "a failure without words");
}

// Writes a few bytes at the start of `file` and checks what changed.
void WriteInto(const disc::DiscImage& image, const disc::DiscFile& file,
               std::vector<unsigned char>& stored, std::size_t lead) {
  const std::size_t count = static_cast<std::size_t>(std::min<std::uint64_t>(file.Size, 40));
  if (count == 0) return;
  const disc::Result<std::uint64_t> at = disc::DataOffsetIn(file, file.Size - count, count);
  if (!at) return RequireWords(at.Why());
  // Give the touched sectors right codes first, so that the write can go through.
  const disc::Result<std::vector<disc::TouchedSector>> touched = image.Touched(*at, count);
  if (!touched) return RequireWords(touched.Why());
  for (const disc::TouchedSector& sector : *touched) {
    if (image.SectorLayout() != disc::Layout::Raw2352 || sector.RawOffset < lead) continue;
    disc::RawSector raw{};
    std::memcpy(raw.data(), stored.data() + (sector.RawOffset - lead), raw.size());
    const disc::Result<disc::SectorKind> kind = disc::KindOf(raw, sector.Lba);
    if (!kind) continue;
    disc::WriteCodes(raw, *kind);
    std::memcpy(stored.data() + (sector.RawOffset - lead), raw.data(), raw.size());
  }
  const std::vector<unsigned char> before = stored;
  const std::vector<unsigned char> patch(count, 0xA5);
  const disc::Result<disc::WritePlan> plan = image.PlanWrite(*at, patch);
  fuzzing::Require(stored == before, "a plan changed the image");
  if (!plan) return RequireWords(plan.Why());
  const disc::Result<void> written = image.Write(*plan);
  if (!written) return RequireWords(written.Why());
  std::vector<unsigned char> read(count);
  fuzzing::Require(static_cast<bool>(image.Read(*at, read)) && read == patch,
                   "written bytes do not read back");
  std::size_t changedFrom = stored.size();
  std::size_t changedTo = 0;
  for (std::size_t i = 0; i < stored.size(); ++i) {
    if (stored[i] != before[i]) {
      changedFrom = std::min(changedFrom, i);
      changedTo = i + 1;
    }
  }
  if (changedTo == 0) return;
  const std::uint64_t first = plan->Sectors.front().RawOffset;
  const std::uint64_t end = plan->Sectors.back().RawOffset + plan->Sectors.back().Bytes.size();
  fuzzing::Require(changedFrom + lead >= first && changedTo + lead <= end,
                   "a write changed bytes outside its sectors");
  for (const disc::PlannedSector& sector : plan->Sectors) {
    if (image.SectorLayout() != disc::Layout::Raw2352) continue;
    disc::RawSector raw{};
    std::memcpy(raw.data(), sector.Bytes.data(), raw.size());
    const disc::Result<disc::SectorKind> kind = disc::KindOf(raw, sector.Lba);
    fuzzing::Require(kind && disc::CheckCodes(raw, *kind, sector.Lba), "a written sector's codes");
  }
}

void ReadCue(std::string_view text) {
  const disc::Result<disc::CueSheet> sheet = disc::ParseCue(text.substr(0, 4096), "fuzz.cue");
  if (!sheet) return RequireWords(sheet.Why());
  const disc::Result<disc::DataTrack> track = disc::FirstDataTrack(*sheet, "fuzz.cue");
  if (!track) RequireWords(track.Why());
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size == 0) return 0;
  if (data[0] % 5 == 4) {
    ReadCue(std::string_view(reinterpret_cast<const char*>(data + 1), size - 1));
    return 0;
  }
  const int layout = data[0] % 5;
  const bool write = data[0] / 5 % 2 == 1;
  const std::span<const unsigned char> rest(data + 1, std::min(size - 1, kMaxSectors * 2352));
  std::vector<unsigned char> stored;
  if (layout == 0) {
    stored.assign(rest.begin(),
                  rest.begin() + static_cast<long>(std::min(rest.size(), kMaxSectors * 2048)));
  } else if (layout == 3) {
    stored.assign(rest.begin(), rest.end());
  } else {
    stored = Wrapped(rest, layout);
  }
  const std::size_t sectorSize = layout == 0 ? 2048 : disc::kRawSectorSize;
  LeadInImage bytes(stored, sectorSize);

  const disc::Result<disc::DiscImage> image = disc::DiscImage::Open(bytes);
  if (image) {
    std::vector<disc::DiscFile> files;
    const disc::Result<void> walk = disc::WalkFiles(*image, [&](const disc::DiscFile& file) {
      if (!file.Directory && files.empty()) files.push_back(file);
    });
    if (!walk) RequireWords(walk.Why());
    const disc::Result<disc::DiscFile> named = disc::FindFile(*image, "data\\text.bin;1");
    if (!named) RequireWords(named.Why());
    for (const disc::DiscFile& file : files) {
      const disc::Result<disc::DiscFile> found = disc::FindFile(*image, file.Path);
      if (!found) {
        RequireWords(found.Why());
        continue;
      }
      const disc::Result<std::vector<unsigned char>> contents =
          disc::ReadFile(*image, *found, 1 << 16);
      if (!contents) RequireWords(contents.Why());
    }
    if (write && !files.empty())
      WriteInto(*image, files.front(), stored, kLeadSectors * sectorSize);
  } else {
    RequireWords(image.Why());
  }
  return 0;
}
