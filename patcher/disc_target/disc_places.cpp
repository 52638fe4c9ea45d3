#include "patcher/disc_target/disc_places.h"

#include <limits>
#include <map>
#include <utility>

#include "disc/iso9660.h"

namespace patcher {

namespace {

using FileOnDisc = SourceEntry::FileOnDisc;

// The sum, or nullopt where it does not fit in 64 bits.
std::optional<std::int64_t> Sum(std::int64_t a, std::int64_t b) {
  if (b > 0 && a > std::numeric_limits<std::int64_t>::max() - b) return std::nullopt;
  if (b < 0 && a < std::numeric_limits<std::int64_t>::min() - b) return std::nullopt;
  return a + b;
}

// The files of the disc by the paths that name them, each looked up once.
class DiscFiles {
 public:
  explicit DiscFiles(const disc::DiscImage& image) : image_(&image) {}

  disc::Result<FileOnDisc> Find(const std::string& path) {
    if (const auto known = found_.find(path); known != found_.end()) return known->second;
    const disc::Result<disc::DiscFile> file = disc::FindFile(*image_, path);
    if (!file) return file.Why();
    const FileOnDisc place{file->Path, static_cast<std::int64_t>(file->DataOffset()),
                           static_cast<std::int64_t>(file->Size)};
    found_.emplace(path, place);
    return place;
  }

 private:
  const disc::DiscImage* image_;
  std::map<std::string, FileOnDisc> found_;
};

// A line's offset that, counted from its file, gives an address beyond 64 bits.
UnplacedFile TooFar(const SourceEntry& entry, const FileOnDisc& file) {
  disc::Failure failure{disc::DiscError::kRangePastFile};
  failure.Path = file.Path;
  failure.Size = static_cast<std::uint64_t>(file.Size);
  failure.End = static_cast<std::uint64_t>(entry.Offset);
  return {entry.DiscFile, failure};
}

}  // namespace

std::optional<UnplacedFile> PlaceSourcesOnDisc(const disc::DiscImage& image, PatchPlan& plan) {
  DiscFiles files(image);
  std::optional<FileOnDisc> baseFile;
  if (!plan.BaseFile.empty()) {
    disc::Result<FileOnDisc> found = files.Find(plan.BaseFile);
    if (!found) return UnplacedFile{plan.BaseFile, found.Why()};
    baseFile = *found;
    plan.BaseOffset = baseFile->Start;
  }
  for (SourceEntry& entry : plan.Sources) {
    if (entry.DiscFile.empty()) {
      entry.Within = baseFile;
      continue;
    }
    disc::Result<FileOnDisc> found = files.Find(entry.DiscFile);
    if (!found) return UnplacedFile{entry.DiscFile, found.Why()};
    // The line's offset counts from its own file; the plan adds BaseOffset to every Offset.
    const std::optional<std::int64_t> address = Sum(found->Start, entry.Offset);
    const std::optional<std::int64_t> offset =
        address ? Sum(*address, -plan.BaseOffset) : std::nullopt;
    if (!offset) return TooFar(entry, *found);
    entry.Offset = *offset;
    entry.Within = *found;
  }
  return std::nullopt;
}

}  // namespace patcher
