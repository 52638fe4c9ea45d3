#pragma once
// Small PlayStation executables and CD images for tests: a PS-X EXE with a given text, an ISO 9660
// image of 2048-byte sectors with a root directory and one level of subdirectories, and its raw
// 2352-byte-sector form (Mode 2 Form 1, or Mode 1), with or without its sectors' codes.

#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "disc/raw_sector.h"

namespace testing_support {

using Bytes = std::vector<unsigned char>;

inline void Put32(Bytes& bytes, std::size_t at, std::uint32_t value) {
  for (int i = 0; i < 4; ++i)
    bytes[at + static_cast<std::size_t>(i)] = static_cast<unsigned char>(value >> (8 * i));
}

// Both-endian 32-bit field of ISO 9660.
inline void PutBoth32(Bytes& bytes, std::size_t at, std::uint32_t value) {
  Put32(bytes, at, value);
  for (int i = 0; i < 4; ++i)
    bytes[at + 7 - static_cast<std::size_t>(i)] = static_cast<unsigned char>(value >> (8 * i));
}

inline Bytes PsxExe(std::uint32_t loadAddress, const Bytes& text, std::uint32_t announcedSize = 0) {
  Bytes exe(0x800 + text.size(), 0);
  std::memcpy(exe.data(), "PS-X EXE", 8);
  Put32(exe, 0x10, loadAddress);  // initial PC
  Put32(exe, 0x18, loadAddress);
  Put32(exe, 0x1C, announcedSize != 0 ? announcedSize : static_cast<std::uint32_t>(text.size()));
  if (!text.empty()) std::memcpy(exe.data() + 0x800, text.data(), text.size());
  return exe;
}

// Text that no other part of a test holds: each word a different pseudo-random value.
inline Bytes DistinctText(std::size_t size, std::uint32_t seed = 0x2545F491) {
  Bytes text(size);
  std::uint32_t state = seed;
  for (std::size_t i = 0; i < size; ++i) {
    state = state * 1664525u + 1013904223u;
    text[i] = static_cast<unsigned char>(state >> 24);
  }
  return text;
}

class IsoBuilder {
 public:
  static constexpr std::size_t kSector = 2048;

  // A file in the root ("NAME.EXT") or in a directory of the root ("DIR\\NAME.EXT").
  void AddFile(const std::string& path, const Bytes& contents) {
    files_.push_back({path, contents});
  }

  Bytes Build() const {
    // Sectors: 16 volume descriptor, 17 terminator, 18 root, then one sector per directory, then
    // the files.
    std::vector<std::string> directories;
    for (const File& file : files_) {
      const std::size_t slash = file.Path.find('\\');
      if (slash != std::string::npos) {
        const std::string directory = file.Path.substr(0, slash);
        bool known = false;
        for (const std::string& d : directories) known = known || d == directory;
        if (!known) directories.push_back(directory);
      }
    }
    std::uint32_t next = 19 + static_cast<std::uint32_t>(directories.size());
    std::vector<std::uint32_t> fileSectors;
    for (const File& file : files_) {
      fileSectors.push_back(next);
      next += static_cast<std::uint32_t>((file.Contents.size() + kSector - 1) / kSector);
    }
    Bytes image(next * kSector, 0);
    unsigned char* volume = image.data() + 16 * kSector;
    volume[0] = 1;
    std::memcpy(volume + 1, "CD001", 5);
    volume[6] = 1;
    Bytes root = Record(std::string(1, '\0'), 18, kSector, true);
    std::memcpy(volume + 156, root.data(), root.size());
    image[17 * kSector] = 255;
    std::memcpy(image.data() + 17 * kSector + 1, "CD001", 5);

    std::vector<Bytes> rootRecords = {Record(std::string(1, '\0'), 18, kSector, true),
                                      Record(std::string(1, '\1'), 18, kSector, true)};
    for (std::size_t d = 0; d < directories.size(); ++d) {
      const auto sector = static_cast<std::uint32_t>(19 + d);
      rootRecords.push_back(Record(directories[d], sector, kSector, true));
      std::vector<Bytes> records = {Record(std::string(1, '\0'), sector, kSector, true),
                                    Record(std::string(1, '\1'), 18, kSector, true)};
      for (std::size_t f = 0; f < files_.size(); ++f) {
        if (files_[f].Path.starts_with(directories[d] + "\\")) {
          records.push_back(FileRecord(files_[f].Path.substr(directories[d].size() + 1),
                                       fileSectors[f], files_[f].Contents.size()));
        }
      }
      WriteRecords(image, sector, records);
    }
    for (std::size_t f = 0; f < files_.size(); ++f) {
      if (files_[f].Path.find('\\') == std::string::npos) {
        rootRecords.push_back(
            FileRecord(files_[f].Path, fileSectors[f], files_[f].Contents.size()));
      }
      std::memcpy(image.data() + fileSectors[f] * kSector, files_[f].Contents.data(),
                  files_[f].Contents.size());
    }
    WriteRecords(image, 18, rootRecords);
    return image;
  }

 private:
  struct File {
    std::string Path;
    Bytes Contents;
  };

  static Bytes Record(const std::string& name, std::uint32_t sector, std::size_t size,
                      bool directory) {
    Bytes record(33 + name.size() + (name.size() % 2 == 0 ? 1 : 0), 0);
    record[0] = static_cast<unsigned char>(record.size());
    PutBoth32(record, 2, sector);
    PutBoth32(record, 10, static_cast<std::uint32_t>(size));
    record[25] = directory ? 2 : 0;
    record[32] = static_cast<unsigned char>(name.size());
    std::memcpy(record.data() + 33, name.data(), name.size());
    return record;
  }
  static Bytes FileRecord(const std::string& name, std::uint32_t sector, std::size_t size) {
    return Record(name + ";1", sector, size, false);
  }
  static void WriteRecords(Bytes& image, std::uint32_t sector, const std::vector<Bytes>& records) {
    std::size_t at = sector * kSector;
    for (const Bytes& record : records) {
      std::memcpy(image.data() + at, record.data(), record.size());
      at += record.size();
    }
  }

  std::vector<File> files_;
};

// The raw form of an ISO image: sync, header with the sector's address and mode, for Mode 2 the
// subheader, then the 2048 data bytes (error correction left as zeros).
inline Bytes RawImage(const Bytes& iso, int mode = 2) {
  constexpr std::size_t kRaw = 2352;
  const std::size_t sectors = iso.size() / IsoBuilder::kSector;
  Bytes raw(sectors * kRaw, 0);
  for (std::size_t s = 0; s < sectors; ++s) {
    unsigned char* sector = raw.data() + s * kRaw;
    sector[0] = 0;
    std::memset(sector + 1, 0xFF, 10);
    sector[11] = 0;
    const std::size_t frame = s + 150;
    const auto bcd = [](std::size_t v) {
      return static_cast<unsigned char>((v / 10) << 4 | v % 10);
    };
    sector[12] = bcd(frame / 75 / 60);
    sector[13] = bcd(frame / 75 % 60);
    sector[14] = bcd(frame % 75);
    sector[15] = static_cast<unsigned char>(mode);
    const std::size_t data = mode == 2 ? 24 : 16;
    if (mode == 2) sector[18] = sector[22] = 0x08;  // submode: data
    std::memcpy(sector + data, iso.data() + s * IsoBuilder::kSector, IsoBuilder::kSector);
  }
  return raw;
}

// The same with every sector's EDC and ECC written, as a mastering tool would.
inline Bytes RawImageWithCodes(const Bytes& iso, int mode = 2) {
  Bytes raw = RawImage(iso, mode);
  const disc::SectorKind kind = mode == 1 ? disc::SectorKind::Mode1 : disc::SectorKind::Mode2Form1;
  for (std::size_t at = 0; at + disc::kRawSectorSize <= raw.size(); at += disc::kRawSectorSize) {
    disc::RawSector sector{};
    std::memcpy(sector.data(), raw.data() + at, sector.size());
    disc::WriteCodes(sector, kind);
    std::memcpy(raw.data() + at, sector.data(), sector.size());
  }
  return raw;
}

}  // namespace testing_support
