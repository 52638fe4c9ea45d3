/*
 * Finds files on a disc image by following directory records down from the root. RootDirectory
 * supplies the first extent, ReadDirectory turns one extent into DiscFile entries, and FindFile
 * and WalkFiles repeat that step, one along a single path, the other over the whole tree. Both
 * remember the sectors of the directories they have met, so that a tree leading back into itself
 * ends in a refusal. Extents are checked against the image before their bytes are read.
 */
#include "disc/iso9660.h"

#include <algorithm>
#include <array>
#include <set>

#include "platform/ascii.h"

namespace disc {
namespace {

constexpr std::uint64_t kVolumeSector = 16;
constexpr std::size_t kRootRecord = 156;  // in the primary volume descriptor
// The fixed bytes of a directory record; the name follows them, its length in the last one, byte
// 32.
constexpr std::size_t kMinRecord = 33;
constexpr unsigned char kDirectoryFlag = 0x02;
constexpr std::size_t kMaxDirectory = 1 << 20;  // far beyond any real disc's directory
constexpr std::size_t kMaxDepth = 8;            // the levels ISO 9660 allows
constexpr std::array<unsigned char, 6> kPrimaryVolume = {0x01, 'C', 'D', '0', '0', '1'};

// A name without its ";version" and a trailing dot.
std::string_view PlainName(std::string_view name) {
  // find gives npos where there is no ';', which min turns into the whole length. "README.;1"
  // becomes "README." here and "README" below.
  name = name.substr(0, std::min(name.find(';'), name.size()));
  if (name.ends_with('.')) name.remove_suffix(1);
  return name;
}

bool SameName(std::string_view a, std::string_view b) {
  return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
           return ascii::FoldCase(x) == ascii::FoldCase(y);
         });
}

// Rounds up: 2048 bytes take 1 sector, 2049 take 2, and 0 take none.
std::uint64_t SectorsOf(std::uint64_t size) {
  return (size + kDataSize - 1) / kDataSize;
}

// The first test keeps the subtraction from wrapping, and no sum is formed that could overflow. In
// an image of 100 sectors an extent at 99 may hold 2048 bytes; with 2049 it needs 2 sectors where
// 1 is left.
bool BeyondImage(const DiscImage& disc, const DiscFile& file) {
  return file.Lba > disc.SectorCount() || SectorsOf(file.Size) > disc.SectorCount() - file.Lba;
}

DiscFile FileOf(const unsigned char* record, std::string path) {
  return {std::move(path), LittleEndian32(record + 2), LittleEndian32(record + 10),
          (record[25] & kDirectoryFlag) != 0};
}

}  // namespace

Result<DiscFile> RootDirectory(const DiscImage& disc) {
  std::array<unsigned char, kDataSize> volume{};
  if (disc.SectorCount() <= kVolumeSector || !disc.Read(kVolumeSector * kDataSize, volume) ||
      !std::equal(kPrimaryVolume.begin(), kPrimaryVolume.end(), volume.begin())) {
    return Failure{DiscError::kVolumeUnreadable};
  }
  DiscFile root = FileOf(volume.data() + kRootRecord, "");
  // The root counts as a directory whatever flag its record carries.
  root.Directory = true;
  return root;
}

namespace {

// The entries of a directory, "." and ".." left out. A record that does not fit its sector makes
// the directory unreadable.
Result<std::vector<DiscFile>> ReadDirectory(const DiscImage& disc, const DiscFile& directory) {
  // Both checks come before the buffer is allocated, so a wild size in a record cannot ask for
  // more than 1 MiB.
  if (directory.Size > kMaxDirectory)
    return FailureOf(DiscError::kDirectoryTooLarge, directory.Path);
  if (BeyondImage(disc, directory))
    return FailureOf(DiscError::kDirectoryPastImage, directory.Path);
  std::vector<unsigned char> bytes(static_cast<std::size_t>(directory.Size));
  const Result<void> read = disc.Read(directory.DataOffset(), bytes);
  if (!read) return read.Why();
  std::vector<DiscFile> entries;
  std::size_t offset = 0;
  while (offset < bytes.size()) {
    // A record may not cross a sector boundary, so each is held to the end of its own sector: at
    // offset 2100 that is 4096.
    const std::size_t sectorEnd = (offset / kDataSize + 1) * kDataSize;
    const std::size_t length = bytes[offset];
    if (length == 0) {  // the rest of this sector is padding
      offset = sectorEnd;
      continue;
    }
    // The order matters: only a record of at least 33 bytes that lies within the buffer has a byte
    // 32 to read as the name's length.
    if (length < kMinRecord || offset + length > std::min(sectorEnd, bytes.size()) ||
        kMinRecord + bytes[offset + 32] > length) {
      return FailureOf(DiscError::kRecordMalformed, directory.Path);
    }
    const unsigned char* record = bytes.data() + offset;
    const std::string_view name(reinterpret_cast<const char*>(record + kMinRecord), record[32]);
    offset += length;
    if (name.size() == 1 && (name[0] == '\0' || name[0] == '\1')) continue;  // "." and ".."
    const std::string plain(PlainName(name));
    entries.push_back(
        FileOf(record, directory.Path.empty() ? plain : directory.Path + "/" + plain));
  }
  return entries;
}

bool IsSeparator(char c) {
  return c == '/' || c == '\\';
}

// The parts of a path, and where each ends in it.
std::vector<std::pair<std::string_view, std::size_t>> PartsOf(std::string_view path) {
  std::vector<std::pair<std::string_view, std::size_t>> parts;
  std::size_t start = 0;
  while (start < path.size()) {
    const auto stop = static_cast<std::size_t>(
        std::find_if(path.begin() + static_cast<long>(start), path.end(), IsSeparator) -
        path.begin());
    // An empty stretch between separators gives no part: "/DATA//TEXT.BIN" yields DATA ending at 5
    // and TEXT.BIN ending at 15. The views point into the caller's path.
    if (stop > start) parts.emplace_back(path.substr(start, stop - start), stop);
    start = stop + 1;
  }
  return parts;
}

}  // namespace

Result<DiscFile> FindFile(const DiscImage& disc, std::string_view path) {
  const auto parts = PartsOf(path);
  if (parts.empty() || parts.size() > kMaxDepth) {
    return FailureOf(DiscError::kPathUnusable, std::string(path));
  }
  std::string_view trimmed = path;
  while (!trimmed.empty() && IsSeparator(trimmed.front())) trimmed.remove_prefix(1);
  const std::size_t lead = path.size() - trimmed.size();
  Result<DiscFile> current = RootDirectory(disc);
  if (!current) return current;
  std::set<std::uint64_t> ancestors = {current->Lba};
  for (std::size_t i = 0; i < parts.size(); ++i) {
    const std::string partial(path.substr(lead, parts[i].second - lead));
    const Result<std::vector<DiscFile>> entries = ReadDirectory(disc, *current);
    if (!entries) return entries.Why();
    const std::string_view wanted = PlainName(parts[i].first);
    const auto found = std::find_if(entries->begin(), entries->end(), [&](const DiscFile& entry) {
      // For an entry of the root rfind finds no '/', and npos + 1 is 0, so the whole path is the
      // name.
      return SameName(PlainName(entry.Path.substr(entry.Path.rfind('/') + 1)), wanted);
    });
    if (found == entries->end()) return FailureOf(DiscError::kNotOnDisc, partial);
    const bool last = i + 1 == parts.size();
    if (found->Directory != !last) {
      return FailureOf(last ? DiscError::kIsDirectory : DiscError::kIsNoDirectory, partial);
    }
    if (!last && !ancestors.insert(found->Lba).second) {
      return FailureOf(DiscError::kDirectoryLoop, partial);
    }
    current = *found;
  }
  // ReadDirectory has checked the directories on the way; the file's own extent is checked only
  // here.
  if (BeyondImage(disc, *current))
    return FailureOf(DiscError::kFilePastImage, std::string(trimmed));
  return current;
}

Result<std::vector<unsigned char>> ReadFile(const DiscImage& disc, const DiscFile& file,
                                            std::size_t limit) {
  if (BeyondImage(disc, file)) return FailureOf(DiscError::kFilePastImage, file.Path);
  std::vector<unsigned char> bytes(
      static_cast<std::size_t>(std::min<std::uint64_t>(file.Size, limit)));
  const Result<void> read = disc.Read(file.DataOffset(), bytes);
  if (!read) return read.Why();
  return bytes;
}

Result<std::uint64_t> DataOffsetIn(const DiscFile& file, std::uint64_t offset,
                                   std::uint64_t count) {
  // Compared by subtraction, so that a huge count cannot wrap. In a file of 100 bytes, 10 from
  // offset 90 fit and 11 do not.
  if (offset <= file.Size && count <= file.Size - offset) return file.DataOffset() + offset;
  Failure failure = FailureOf(DiscError::kRangePastFile, file.Path);
  failure.Offset = offset;
  failure.End = offset + count;
  failure.Size = file.Size;
  return failure;
}

// A depth-first walk with `pending` as its stack. Entries are visited as each directory is read,
// so `visit` may have been called for many of them before a failure is returned.
Result<void> WalkFiles(const DiscImage& disc, const std::function<void(const DiscFile&)>& visit) {
  const Result<DiscFile> root = RootDirectory(disc);
  if (!root) return root.Why();
  std::set<std::uint64_t> seen = {root->Lba};
  std::vector<DiscFile> pending = {*root};
  while (!pending.empty()) {
    const DiscFile directory = pending.back();
    pending.pop_back();
    const Result<std::vector<DiscFile>> entries = ReadDirectory(disc, directory);
    if (!entries) return entries.Why();
    // Pushed in reverse, so that the first subdirectory is walked first.
    std::vector<DiscFile> subdirectories;
    for (const DiscFile& entry : *entries) {
      visit(entry);
      if (!entry.Directory) continue;
      // `seen` spans the whole tree: a second directory at a known sector is refused even when it
      // lies in another branch.
      if (!seen.insert(entry.Lba).second) return FailureOf(DiscError::kDirectoryLoop, entry.Path);
      subdirectories.push_back(entry);
    }
    pending.insert(pending.end(), subdirectories.rbegin(), subdirectories.rend());
  }
  return {};
}

}  // namespace disc
