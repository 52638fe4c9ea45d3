/*
 * Opens a disc image by name, be it the image file itself or a cue sheet that leads to it, and
 * hands it on with the byte where its data begins. OpenImage refuses compressed images first by
 * the given name, before anything is opened, and later by the first bytes of the image file. For a
 * cue sheet, ImageOfCue runs in between and supplies the file's name and start. The bytes of both
 * files pass through StreamFile, which checks each range before it touches the stream.
 */
#include "disc/image_file.h"

#include <array>
#include <vector>

#include "disc/compressed.h"
#include "disc/cue_sheet.h"
#include "disc/sector_codes.h"
#include "platform/path.h"

namespace disc {
namespace {

constexpr std::int64_t kMaxCueSize = 1 << 20;

// Owns the stream and serves each request by a seek followed by a transfer. Both share the
// stream's one position, so two calls on the same object must not overlap in time. The size is
// fixed at construction, and writes past it are refused, which keeps the image from growing.
class StreamFile final : public ByteFile {
 public:
  StreamFile(std::unique_ptr<platform::FileStream> stream, std::uint64_t size, bool writable)
      : stream_(std::move(stream)), size_(size), writable_(writable) {}
  std::uint64_t Size() const override { return size_; }
  platform::Result<void> ReadAt(std::uint64_t offset, unsigned char* buffer,
                                std::size_t count) override {
    if (!Inside(offset, count)) return std::make_error_code(std::errc::io_error);
    const platform::Result<void> placed = stream_->Seek(static_cast<std::int64_t>(offset));
    if (!placed) return placed;
    return stream_->ReadExact(buffer, static_cast<std::int64_t>(count));
  }
  platform::Result<void> WriteAt(std::uint64_t offset, const unsigned char* buffer,
                                 std::size_t count) override {
    if (!writable_) return std::make_error_code(std::errc::read_only_file_system);
    if (!Inside(offset, count)) return std::make_error_code(std::errc::io_error);
    const platform::Result<void> placed = stream_->Seek(static_cast<std::int64_t>(offset));
    if (!placed) return placed;
    return stream_->WriteExact(buffer, static_cast<std::int64_t>(count));
  }

 private:
  bool Inside(std::uint64_t offset, std::size_t count) const {
    // The first test guards the subtraction against wrapping. With a size of 100 and an offset of
    // 90, a count of 10 passes and 11 does not.
    return offset <= size_ && count <= size_ - offset;
  }
  std::unique_ptr<platform::FileStream> stream_;
  std::uint64_t size_;
  bool writable_;
};

// The refusal is the code given to a failure to open or to size the file, so that each caller
// decides whether the message speaks of an image, a cue sheet or the file a sheet names.
Result<std::unique_ptr<ByteFile>> OpenFile(const std::string& name, platform::FileAccess access,
                                           platform::FileShare share, DiscError refusal) {
  platform::Result<std::unique_ptr<platform::FileStream>> stream =
      platform::FileStream::Open(name, access, share, platform::FileDisposition::OpenExisting);
  if (!stream) return SystemFailure(refusal, stream.Error(), name);
  const platform::Result<std::int64_t> size = (*stream)->Size();
  if (!size) return SystemFailure(refusal, size.Error(), name);
  return StreamByteFile(std::move(*stream), static_cast<std::uint64_t>(*size),
                        access == platform::FileAccess::ReadWrite);
}

struct CueImage {
  std::string Name;  // the image file that the data track names, as a name to open
  std::uint64_t Start = 0;
};

Result<CueImage> ImageOfCue(const std::string& cueName) {
  Result<std::unique_ptr<ByteFile>> cue =
      OpenFile(cueName, platform::FileAccess::Read, platform::FileShare::DenyNone,
               DiscError::kCueUnreadable);
  if (!cue) return cue.Why();
  // A longer file is cut at the limit rather than refused, so a huge file with a cue sheet's name
  // costs 1 MiB of memory at most.
  const auto size = static_cast<std::size_t>(std::min<std::uint64_t>((*cue)->Size(), kMaxCueSize));
  std::vector<unsigned char> bytes(size);
  const platform::Result<void> read = (*cue)->ReadAt(0, bytes.data(), size);
  if (!read) return SystemFailure(DiscError::kCueUnreadable, read.Error(), cueName);
  const Result<CueSheet> sheet = ParseCue(
      std::string_view(reinterpret_cast<const char*>(bytes.data()), bytes.size()), cueName);
  if (!sheet) return sheet.Why();
  const Result<DataTrack> track = FirstDataTrack(*sheet, cueName);
  if (!track) return track.Why();
  const std::uint64_t sector = track->SectorLayout == Layout::Raw2352 ? kRawSectorSize : kDataSize;
  // INDEX 01 at 00:02:00 is 150 frames, which in raw sectors is byte 150 * 2352 = 352800. A track
  // without an INDEX 01 starts at byte 0 of its file.
  const std::uint64_t start = track->Track.Start.value_or(0) * sector;
  const std::string& file = track->Track.File;
  const std::string folder = platform::FolderOf(cueName);
  // A relative name counts from the cue sheet's folder, not from the current one, so the two are
  // joined, except where the folder is the current one anyway.
  if (platform::IsAbsolutePath(file) || folder == ".") return CueImage{file, start};
  return CueImage{platform::JoinPath(folder, file), start};
}

}  // namespace

// The size is taken as given: bytes of the stream beyond it cannot be reached through the result.
std::unique_ptr<ByteFile> StreamByteFile(std::unique_ptr<platform::FileStream> stream,
                                         std::uint64_t size, bool writable) {
  return std::make_unique<StreamFile>(std::move(stream), size, writable);
}

Result<OpenedImage> OpenImage(const std::string& name, platform::FileAccess access,
                              platform::FileShare share) {
  if (const auto compressed = CompressedByName(name)) return FailureOf(*compressed, name);
  OpenedImage opened;
  opened.ImageName = name;
  if (IsCueName(name)) {
    const Result<CueImage> image = ImageOfCue(name);
    if (!image) return image.Why();
    opened.CueName = name;
    opened.ImageName = image->Name;
    opened.DataStart = image->Start;
  }
  Result<std::unique_ptr<ByteFile>> file =
      OpenFile(opened.ImageName, access, share,
               opened.CueName.empty() ? DiscError::kUnreadable : DiscError::kBinMissing);
  if (!file) return file.Why();
  std::array<unsigned char, 8> start{};
  // A file shorter than 8 bytes is read only as far as it goes, since ReadAt refuses a range that
  // passes the end. A read that fails here does not stop the opening; it only skips the test of
  // the first bytes.
  const auto head =
      static_cast<std::size_t>(std::min<std::uint64_t>((*file)->Size(), start.size()));
  if ((*file)->ReadAt(0, start.data(), head)) {
    if (const auto compressed = CompressedByMagic(std::span(start.data(), head))) {
      return FailureOf(*compressed, opened.ImageName);
    }
  }
  // The caller now owns the file. A DiscImage opened on it keeps just a pointer, so the opened
  // image has to outlive it.
  opened.File = std::move(*file);
  return opened;
}

}  // namespace disc
