#include "locator/cd_image.h"

#include <algorithm>
#include <array>
#include <cstring>

#include "locator/game_file_error.h"
#include "platform/ascii.h"

namespace locator {
namespace {

constexpr std::size_t kSectorData = 2048;
constexpr std::size_t kRawSector = 2352;
constexpr std::uint64_t kVolumeDescriptorSector = 16;
constexpr std::size_t kRootRecord = 156;  // in the primary volume descriptor
constexpr std::size_t kMinRecord = 33;
constexpr std::uint8_t kDirectoryFlag = 0x02;
constexpr std::size_t kMaxDirectory = 1 << 20;  // far beyond any real disc's directory
constexpr std::size_t kMaxPathDepth = 8;
constexpr std::size_t kMaxSystemCnf = 4096;
constexpr std::array<unsigned char, 12> kSync = {0x00, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF,
                                                 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0x00};
constexpr std::array<unsigned char, 6> kPrimaryVolume = {0x01, 'C', 'D', '0', '0', '1'};

// The 2048 data bytes of a logical sector; a raw sector without its sync pattern is a
// bad_message.
platform::Result<void> ReadSector(ByteSource& image, SectorLayout layout, std::uint64_t sector,
                                  unsigned char* data) {
  if (layout == SectorLayout::Iso2048) return image.ReadAt(sector * kSectorData, data, kSectorData);
  std::array<unsigned char, 24> head{};
  const std::uint64_t offset = sector * kRawSector;
  const platform::Result<void> headRead = image.ReadAt(offset, head.data(), head.size());
  if (!headRead) return headRead;
  if (!std::equal(kSync.begin(), kSync.end(), head.begin())) {
    return std::make_error_code(std::errc::bad_message);
  }
  const std::size_t dataOffset = head[15] == 2 ? 24 : 16;  // Mode 2 has an 8-byte subheader
  return image.ReadAt(offset + dataOffset, data, kSectorData);
}

struct Extent {
  std::uint64_t Sector = 0;
  std::uint64_t Size = 0;
  bool Directory = false;
};

Extent ExtentOf(const unsigned char* record) {
  return {LittleEndian32(record + 2), LittleEndian32(record + 10),
          (record[25] & kDirectoryFlag) != 0};
}

// Reads `size` bytes of an extent, sector by sector.
platform::Result<void> ReadExtent(ByteSource& image, SectorLayout layout, const Extent& extent,
                                  std::size_t size, std::vector<unsigned char>& bytes) {
  bytes.assign(size, 0);
  std::array<unsigned char, kSectorData> sector{};
  for (std::size_t done = 0; done < size; done += kSectorData) {
    const platform::Result<void> read =
        ReadSector(image, layout, extent.Sector + done / kSectorData, sector.data());
    if (!read) return read;
    std::memcpy(bytes.data() + done, sector.data(), std::min(kSectorData, size - done));
  }
  return {};
}

char Upper(char c) {
  return c >= 'a' && c <= 'z' ? static_cast<char>(c - 'a' + 'A') : c;
}

// An ISO name without its ";version" and a trailing dot, in upper case.
std::string PlainName(std::string_view name) {
  name = name.substr(0, std::min(name.find(';'), name.size()));
  if (name.ends_with('.')) name.remove_suffix(1);
  std::string plain(name);
  std::transform(plain.begin(), plain.end(), plain.begin(), Upper);
  return plain;
}

// The entry called `name` in a directory's records; nullopt when there is none. A record that
// does not fit its sector makes the directory unreadable.
platform::Result<std::optional<Extent>> FindEntry(const std::vector<unsigned char>& directory,
                                                  const std::string& name) {
  const std::string wanted = PlainName(name);
  std::size_t offset = 0;
  while (offset < directory.size()) {
    const std::size_t sectorEnd = (offset / kSectorData + 1) * kSectorData;
    const std::size_t length = directory[offset];
    if (length == 0) {  // the rest of this sector is padding
      offset = sectorEnd;
      continue;
    }
    if (length < kMinRecord || offset + length > std::min(sectorEnd, directory.size()) ||
        kMinRecord + directory[offset + 32] > length) {
      return Refused<std::optional<Extent>>(GameFileError::kRecordMalformed);
    }
    const unsigned char* record = directory.data() + offset;
    const std::string_view recordName(reinterpret_cast<const char*>(record + kMinRecord),
                                      record[32]);
    if (PlainName(recordName) == wanted) return std::optional<Extent>(ExtentOf(record));
    offset += length;
  }
  return std::optional<Extent>();
}

// The path as a BOOT line writes it, in double quotes.
std::string QuotedPath(const std::vector<std::string>& path) {
  std::string text = "\"";
  for (std::size_t i = 0; i < path.size(); ++i) {
    if (i > 0) text += '\\';
    text += path[i];
  }
  text += '"';
  return text;
}

std::string Trimmed(std::string_view text) {
  return std::string(ascii::TrimBlanks(text));
}

}  // namespace

std::optional<SectorLayout> DetectCdImage(ByteSource& image) {
  std::array<unsigned char, kSectorData> sector{};
  for (const SectorLayout layout : {SectorLayout::Raw2352, SectorLayout::Iso2048}) {
    if (ReadSector(image, layout, kVolumeDescriptorSector, sector.data()) &&
        std::equal(kPrimaryVolume.begin(), kPrimaryVolume.end(), sector.begin())) {
      return layout;
    }
  }
  return std::nullopt;
}

std::optional<std::vector<std::string>> BootPathOfSystemCnf(std::string_view text) {
  while (!text.empty()) {
    const std::size_t end = std::min(text.find_first_of("\r\n"), text.size());
    const std::string_view line = text.substr(0, end);
    text.remove_prefix(std::min(end + 1, text.size()));
    const std::size_t equals = line.find('=');
    if (equals == std::string_view::npos) continue;
    std::string key = Trimmed(line.substr(0, equals));
    std::transform(key.begin(), key.end(), key.begin(), Upper);
    if (key != "BOOT") continue;
    std::string value = Trimmed(line.substr(equals + 1));
    const std::size_t colon = value.find(':');
    if (colon != std::string::npos) value.erase(0, colon + 1);  // "cdrom:"
    std::vector<std::string> path;
    std::size_t start = 0;
    while (start <= value.size()) {
      const std::size_t stop = std::min(value.find_first_of("\\/", start), value.size());
      if (stop > start) path.push_back(value.substr(start, stop - start));
      start = stop + 1;
    }
    if (path.empty()) return std::nullopt;
    path.back() =
        Trimmed(path.back().substr(0, std::min(path.back().find(';'), path.back().size())));
    if (path.back().empty()) return std::nullopt;
    return path;
  }
  return std::nullopt;
}

platform::Result<std::vector<unsigned char>> ReadDiscFile(ByteSource& image, SectorLayout layout,
                                                          const std::vector<std::string>& path,
                                                          std::size_t limit) {
  using Contents = std::vector<unsigned char>;
  if (path.empty() || path.size() > kMaxPathDepth) {
    return Refused<Contents>(GameFileError::kDiscPathUnusable);
  }
  std::array<unsigned char, kSectorData> volume{};
  if (!ReadSector(image, layout, kVolumeDescriptorSector, volume.data())) {
    return Refused<Contents>(GameFileError::kVolumeUnreadable);
  }
  Extent extent = ExtentOf(volume.data() + kRootRecord);
  extent.Directory = true;
  std::vector<unsigned char> bytes;
  for (std::size_t i = 0; i < path.size(); ++i) {
    if (extent.Size > kMaxDirectory) return Refused<Contents>(GameFileError::kDirectoryTooLarge);
    if (!ReadExtent(image, layout, extent, static_cast<std::size_t>(extent.Size), bytes)) {
      return Refused<Contents>(GameFileError::kDirectoryPastImage);
    }
    const platform::Result<std::optional<Extent>> entry = FindEntry(bytes, path[i]);
    if (!entry) return {entry.Error(), entry.Context()};
    const std::vector<std::string> partial(path.begin(), path.begin() + static_cast<long>(i) + 1);
    if (!*entry) return Refused<Contents>(GameFileError::kNotOnDisc, {QuotedPath(partial)});
    extent = **entry;
    const bool last = i + 1 == path.size();
    if (extent.Directory != !last) {
      return Refused<Contents>(last ? GameFileError::kIsDirectory : GameFileError::kIsNoDirectory,
                               {QuotedPath(partial)});
    }
  }
  const std::size_t size = static_cast<std::size_t>(std::min<std::uint64_t>(extent.Size, limit));
  if (!ReadExtent(image, layout, extent, size, bytes)) {
    return Refused<Contents>(GameFileError::kFilePastImage, {QuotedPath(path)});
  }
  return bytes;
}

platform::Result<PsxExecutable> ReadBootExecutable(ByteSource& image, SectorLayout layout) {
  std::vector<std::string> bootPath = {"PSX.EXE"};
  const platform::Result<std::vector<unsigned char>> systemCnf =
      ReadDiscFile(image, layout, {"SYSTEM.CNF"}, kMaxSystemCnf);
  if (systemCnf) {
    const std::string_view text(reinterpret_cast<const char*>(systemCnf->data()),
                                systemCnf->size());
    std::optional<std::vector<std::string>> named = BootPathOfSystemCnf(text);
    if (!named) return Refused<PsxExecutable>(GameFileError::kNoBootLine);
    bootPath = std::move(*named);
  }
  const platform::Result<std::vector<unsigned char>> file =
      ReadDiscFile(image, layout, bootPath, kPsxExeHeaderSize + kMainRamSize);
  if (!file) return RefusedWithin<PsxExecutable>("boot file", file);
  platform::Result<PsxExecutable> executable = ParsePsxExecutable(*file);
  if (!executable) return RefusedWithin<PsxExecutable>(QuotedPath(bootPath), executable);
  return executable;
}

platform::Result<PsxExecutable> LoadGameExecutable(ByteSource& file) {
  std::array<unsigned char, 8> start{};
  const std::size_t head = static_cast<std::size_t>(std::min<std::uint64_t>(file.Size(), 8));
  if (!file.ReadAt(0, start.data(), head))
    return Refused<PsxExecutable>(GameFileError::kUnreadable);
  if (HasPsxExeSignature(std::span<const unsigned char>(start.data(), head))) {
    return ReadPsxExecutable(file, 0, file.Size());
  }
  const std::optional<SectorLayout> layout = DetectCdImage(file);
  if (layout) return ReadBootExecutable(file, *layout);
  return Refused<PsxExecutable>(GameFileError::kNeitherExeNorImage);
}

}  // namespace locator
