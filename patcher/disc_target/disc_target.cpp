#include "patcher/disc_target/disc_target.h"

#include <algorithm>
#include <cstring>
#include <optional>
#include <span>
#include <utility>
#include <vector>

#include "disc/raw_sector.h"
#include "disc/sector_codes.h"

namespace patcher {

namespace {

// The words of the failures that were turned into error codes; an error's value is its place
// plus one. A run meets a handful of them, each worded right after it happened, on the run's one
// thread; the places are taken in turn, so that many runs in one process (a fuzzer) keep a few.
class DiscErrorCategory final : public std::error_category {
 public:
  const char* name() const noexcept override { return "disc"; }
  std::string message(int value) const override {
    if (value < 1 || static_cast<std::size_t>(value) > words_.size()) return "disc failure";
    return words_[static_cast<std::size_t>(value) - 1];
  }
  int Keep(std::string words) const {
    constexpr std::size_t kPlaces = 64;
    const std::size_t place = next_++ % kPlaces;
    if (place == words_.size()) {
      words_.push_back(std::move(words));
    } else {
      words_[place] = std::move(words);
    }
    return static_cast<int>(place) + 1;
  }

 private:
  mutable std::vector<std::string> words_;
  mutable std::size_t next_ = 0;
};

const DiscErrorCategory& DiscCategory() {
  static const DiscErrorCategory category;
  return category;
}

// The image file through its stream, which the target keeps for flushing.
class StreamBytes final : public disc::ByteFile {
 public:
  StreamBytes(platform::FileStream& stream, std::uint64_t size, bool writable)
      : stream_(&stream), size_(size), writable_(writable) {}
  std::uint64_t Size() const override { return size_; }
  platform::Result<void> ReadAt(std::uint64_t offset, unsigned char* buffer,
                                std::size_t count) override {
    if (!Inside(offset, count)) return std::make_error_code(std::errc::io_error);
    if (auto placed = stream_->Seek(static_cast<std::int64_t>(offset)); !placed) return placed;
    return stream_->ReadExact(buffer, static_cast<std::int64_t>(count));
  }
  platform::Result<void> WriteAt(std::uint64_t offset, const unsigned char* buffer,
                                 std::size_t count) override {
    if (!writable_) return std::make_error_code(std::errc::read_only_file_system);
    if (!Inside(offset, count)) return std::make_error_code(std::errc::io_error);
    if (auto placed = stream_->Seek(static_cast<std::int64_t>(offset)); !placed) return placed;
    return stream_->WriteExact(buffer, static_cast<std::int64_t>(count));
  }

 private:
  bool Inside(std::uint64_t offset, std::size_t count) const {
    return offset <= size_ && count <= size_ - offset;
  }
  platform::FileStream* stream_;
  std::uint64_t size_;
  bool writable_;
};

// Sectors read or planned at once: few system calls, a bounded buffer.
constexpr std::uint64_t kSectorsAtOnce = 64;

platform::Result<void> Refusal(const disc::Failure& failure) {
  return DiscErrorCode(failure);
}

class DiscTarget final : public Target {
 public:
  DiscTarget(std::unique_ptr<platform::FileStream> stream, std::uint64_t size, bool writable)
      : stream_(std::move(stream)), file_(*stream_, size, writable) {}

  disc::Result<void> Open(std::uint64_t dataStart) {
    disc::Result<disc::DiscImage> image = disc::DiscImage::Open(file_, dataStart);
    if (!image) return image.Why();
    image_.emplace(std::move(*image));
    return {};
  }
  const disc::DiscImage& Image() const { return *image_; }

  bool Reaches(std::int64_t address) const override { return address >= 0; }

  platform::Result<void> Read(std::int64_t address, void* buffer, std::int64_t count) override {
    if (address < 0 || count < 0) return std::make_error_code(std::errc::invalid_argument);
    auto* out = static_cast<unsigned char*>(buffer);
    const auto first = static_cast<std::uint64_t>(address);
    const auto total = static_cast<std::uint64_t>(count);
    for (std::uint64_t done = 0; done < total;) {
      const std::uint64_t at = first + done;
      const std::uint64_t chunk = std::min(total - done, ChunkEnd(at) - at);
      if (auto read = ReadChunk(at, std::span(out + done, static_cast<std::size_t>(chunk))); !read)
        return read;
      done += chunk;
    }
    return {};
  }

  platform::Result<void> Write(std::int64_t address, const void* buffer,
                               std::int64_t count) override {
    if (address < 0 || count < 0) return std::make_error_code(std::errc::invalid_argument);
    const auto* in = static_cast<const unsigned char*>(buffer);
    const auto first = static_cast<std::uint64_t>(address);
    const auto total = static_cast<std::uint64_t>(count);
    for (std::uint64_t done = 0; done < total;) {
      const std::uint64_t at = first + done;
      const std::uint64_t chunk = std::min(total - done, ChunkEnd(at) - at);
      if (auto written = WriteChunk(at, std::span(in + done, static_cast<std::size_t>(chunk)));
          !written)
        return written;
      done += chunk;
    }
    return {};
  }

  platform::Result<std::optional<std::int64_t>> Size() override {
    return std::optional(static_cast<std::int64_t>(image_->DataSize()));
  }

  platform::Result<void> Flush() override { return stream_->FlushToDisk(); }

  // A raw sector's data and codes are written at once; an image of data sectors alone has none.
  std::int64_t UnitSize() const override {
    return image_->SectorLayout() == disc::Layout::Raw2352 ? std::int64_t{disc::kDataSize} : 1;
  }

  // A raw sector written in part (the write cut off between two pages of the file) holds new
  // bytes up to the cut and old ones after it: its sync, header and subheader are the same in
  // both, so its kind is known. Where one of `earlier` knows its data from before the write and
  // the stored codes (old while the cut lies inside the data) confirm it, the sector is given
  // back that data; otherwise it is given the codes of the data it holds. A kill while this
  // writes it leaves the stored codes as they were or the sector whole, so a next run does it
  // again. Sectors that are not data of Form 1 or Mode 1 are left alone.
  platform::Result<MendedUnits> Mend(std::int64_t address, std::int64_t count,
                                     std::span<const EarlierBytes> earlier) override {
    MendedUnits mended;
    if (image_->SectorLayout() != disc::Layout::Raw2352 || address < 0 || count <= 0) {
      return mended;
    }
    const std::uint64_t first = static_cast<std::uint64_t>(address) / disc::kDataSize;
    const std::uint64_t end = std::min(image_->SectorCount(), (static_cast<std::uint64_t>(address) +
                                                               static_cast<std::uint64_t>(count) -
                                                               1) / disc::kDataSize +
                                                                  1);
    for (std::uint64_t lba = first; lba < end; ++lba) {
      const platform::Result<Mending> one = MendSector(lba, earlier);
      if (!one) return one.Error();
      if (*one == Mending::kWhole) continue;
      ++mended.Units;
      if (*one == Mending::kGivenBack) ++mended.GivenBack;
      if (*one == Mending::kMixed) ++mended.LeftMixed;
    }
    if (mended.Units > 0) {
      if (auto flushed = stream_->FlushToDisk(); !flushed) return flushed.Error();
    }
    return mended;
  }

 private:
  enum class Mending {
    kWhole,      // its codes matched its data (or it is no sector of Form 1 or Mode 1)
    kGivenBack,  // given back its data from before the cut-off write, with its codes
    kWhollyNew,  // its data was wholly written (the cut lay in its codes): given their codes
    kMixed,      // its data from before is not at hand: given the codes of the data it holds
  };

  platform::Result<Mending> MendSector(std::uint64_t lba, std::span<const EarlierBytes> earlier) {
    const disc::Result<std::vector<unsigned char>> read = image_->ReadRaw(lba);
    if (!read) return DiscErrorCode(read.Why());
    disc::RawSector stored;
    std::copy(read->begin(), read->end(), stored.begin());
    const disc::Result<disc::SectorKind> kind = disc::KindOf(stored, lba);
    if (!kind || *kind == disc::SectorKind::Mode2Form2) return Mending::kWhole;
    if (disc::CheckCodes(stored, *kind, lba)) return Mending::kWhole;
    disc::RawSector present = stored;
    disc::WriteCodes(present, *kind);
    disc::RawSector before;
    Mending how = Mending::kMixed;
    for (const EarlierBytes& bytes : earlier) {
      how = Judge(stored, present, bytes, lba, *kind, before);
      if (how != Mending::kMixed) break;
    }
    const disc::RawSector& mended = how == Mending::kGivenBack ? before : present;
    const disc::Result<std::vector<disc::TouchedSector>> place =
        image_->Touched(lba * disc::kDataSize, 1);
    if (!place) return DiscErrorCode(place.Why());
    const std::uint64_t at = place->front().RawOffset;
    if (auto written = file_.WriteAt(at, mended.data(), mended.size()); !written) {
      return written.Error();
    }
    return how;
  }

  // How a sector whose codes do not match its data was cut off, told by its data from before
  // (`before`, the stored sector with those bytes laid over its data and their codes): a cut
  // inside the data left the stored codes wholly old, so they are `before`'s (which confirms
  // those bytes); a cut inside the codes left the data wholly new, its codes new up to the cut
  // and old after it.
  static Mending Judge(const disc::RawSector& stored, const disc::RawSector& present,
                       const EarlierBytes& earlier, std::uint64_t lba, disc::SectorKind kind,
                       disc::RawSector& before) {
    const std::size_t dataStart = disc::DataStart(kind);
    const std::size_t codesStart = dataStart + disc::kDataSize;
    before = stored;
    const std::span<unsigned char> data(before.data() + dataStart, disc::kDataSize);
    if (!earlier(static_cast<std::int64_t>(lba * disc::kDataSize), data)) return Mending::kMixed;
    disc::WriteCodes(before, kind);
    if (before == present) return Mending::kGivenBack;  // its data is as before already
    std::size_t oldFrom = stored.size();
    while (oldFrom > codesStart && stored[oldFrom - 1] == before[oldFrom - 1]) --oldFrom;
    if (oldFrom == codesStart) return Mending::kGivenBack;
    const auto newCodes = std::span(stored).subspan(codesStart, oldFrom - codesStart);
    if (std::equal(newCodes.begin(), newCodes.end(), present.begin() + codesStart)) {
      return Mending::kWhollyNew;
    }
    return Mending::kMixed;
  }

  // Chunks end at a multiple of kSectorsAtOnce sectors.
  static std::uint64_t ChunkEnd(std::uint64_t offset) {
    constexpr std::uint64_t kChunk = kSectorsAtOnce * disc::kDataSize;
    return (offset / kChunk + 1) * kChunk;
  }

  // The data bytes of sectors that lie one after the other in the file, read in one call; each
  // raw sector told by its header and its codes checked.
  platform::Result<void> ReadChunk(std::uint64_t offset, std::span<unsigned char> bytes) {
    const disc::Result<std::vector<disc::TouchedSector>> touched =
        image_->Touched(offset, bytes.size());
    if (!touched) return Refusal(touched.Why());
    if (touched->empty()) return {};
    const std::size_t rawSize = image_->RawSectorSize();
    raw_.resize(touched->size() * rawSize);
    if (auto read = file_.ReadAt(touched->front().RawOffset, raw_.data(), raw_.size()); !read) {
      return read;
    }
    std::size_t done = 0;
    for (std::size_t i = 0; i < touched->size(); ++i) {
      const disc::TouchedSector& piece = (*touched)[i];
      const unsigned char* stored = raw_.data() + i * rawSize;
      std::size_t dataStart = 0;
      if (image_->SectorLayout() == disc::Layout::Raw2352) {
        const disc::Result<std::size_t> start = CheckedDataStart(stored, piece.Lba);
        if (!start) return Refusal(start.Why());
        dataStart = *start;
      }
      std::memcpy(bytes.data() + done, stored + dataStart + piece.First, piece.Count);
      done += piece.Count;
    }
    return {};
  }

  // Where a raw sector's data bytes start, once it is known to be a data sector of Form 1 or
  // Mode 1 whose stored codes match its bytes.
  static disc::Result<std::size_t> CheckedDataStart(const unsigned char* stored,
                                                    std::uint64_t lba) {
    disc::RawSector sector;
    std::memcpy(sector.data(), stored, sector.size());
    const disc::Result<disc::SectorKind> kind = disc::KindOf(sector, lba);
    if (!kind) return kind.Why();
    if (*kind == disc::SectorKind::Mode2Form2) {
      return disc::FailureAt(disc::DiscError::kForm2Sector, lba);
    }
    if (const disc::Result<void> codes = disc::CheckCodes(sector, *kind, lba); !codes) {
      return codes.Why();
    }
    return disc::DataStart(*kind);
  }

  // Plans the chunk's sectors (each checked before any is planned), then writes them in one
  // call: they lie one after the other.
  platform::Result<void> WriteChunk(std::uint64_t offset, std::span<const unsigned char> bytes) {
    const disc::Result<disc::WritePlan> plan = image_->PlanWrite(offset, bytes);
    if (!plan) return Refusal(plan.Why());
    if (plan->Sectors.empty()) return {};
    raw_.clear();
    for (const disc::PlannedSector& sector : plan->Sectors) {
      raw_.insert(raw_.end(), sector.Bytes.begin(), sector.Bytes.end());
    }
    return file_.WriteAt(plan->Sectors.front().RawOffset, raw_.data(), raw_.size());
  }

  std::unique_ptr<platform::FileStream> stream_;
  StreamBytes file_;
  std::optional<disc::DiscImage> image_;
  std::vector<unsigned char> raw_;  // the raw sectors of one chunk
};

}  // namespace

std::error_code DiscErrorCode(const disc::Failure& failure) {
  return {DiscCategory().Keep(disc::Describe(failure)), DiscCategory()};
}

disc::Result<OpenedDisc> MakeDiscTarget(std::unique_ptr<platform::FileStream> stream,
                                        std::uint64_t dataStart, bool writable) {
  const platform::Result<std::int64_t> size = stream->Size();
  if (!size) return disc::SystemFailure(disc::DiscError::kUnreadable, size.Error());
  auto target =
      std::make_unique<DiscTarget>(std::move(stream), static_cast<std::uint64_t>(*size), writable);
  if (const disc::Result<void> opened = target->Open(dataStart); !opened) return opened.Why();
  OpenedDisc disc;
  disc.Image = &target->Image();
  disc.Bytes = std::move(target);
  return disc;
}

}  // namespace patcher
