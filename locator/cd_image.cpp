/*
 * Finds a game's executable in a file that is either a PS-X EXE or a CD image. LoadGameExecutable
 * decides by the first bytes; an image goes on to ReadBootExecutable, which takes the boot file's
 * path from SYSTEM.CNF through BootPathOfSystemCnf and then parses that file. When a file on the
 * disc cannot be found or read, the disc library's description becomes the detail of the refusal.
 */
#include "locator/cd_image.h"

#include <algorithm>
#include <array>
#include <cstring>

#include "disc/iso9660.h"
#include "locator/game_file_error.h"
#include "platform/ascii.h"

namespace locator {
namespace {

// A BOOT line beyond these first bytes goes unseen.
constexpr std::size_t kMaxSystemCnf = 4096;

char Upper(char c) {
  return c >= 'a' && c <= 'z' ? static_cast<char>(c - 'a' + 'A') : c;
}

// The path as a BOOT line writes it.
std::string JoinedPath(const std::vector<std::string>& path) {
  std::string text;
  for (std::size_t i = 0; i < path.size(); ++i) {
    if (i > 0) text += '\\';
    text += path[i];
  }
  return text;
}

// The same in double quotes.
std::string QuotedPath(const std::vector<std::string>& path) {
  std::string text = "\"";
  text += JoinedPath(path);
  text += '"';
  return text;
}

std::string Trimmed(std::string_view text) {
  return std::string(ascii::TrimBlanks(text));
}

template <typename T>
platform::Result<T> RefusedOnDisc(const disc::Failure& failure) {
  return Refused<T>(GameFileError::kOnDisc, {disc::Describe(failure)});
}

// The first bytes of the file at `path`, at most `limit` of them.
platform::Result<std::vector<unsigned char>> ReadDiscFile(const disc::DiscImage& image,
                                                          const std::string& path,
                                                          std::size_t limit) {
  using Contents = std::vector<unsigned char>;
  const disc::Result<disc::DiscFile> file = disc::FindFile(image, path);
  if (!file) return RefusedOnDisc<Contents>(file.Why());
  disc::Result<Contents> bytes = disc::ReadFile(image, *file, limit);
  if (!bytes) return RefusedOnDisc<Contents>(bytes.Why());
  return std::move(*bytes);
}

}  // namespace

// For "BOOT = cdrom:\DIR\GAME.EXE;1" the value loses the text through the colon, is split at the
// backslashes and loses ";1", giving DIR and GAME.EXE. The first BOOT line decides: if its path is
// empty, no later line is looked at.
std::optional<std::vector<std::string>> BootPathOfSystemCnf(std::string_view text) {
  while (!text.empty()) {
    const std::size_t end = std::min(text.find_first_of("\r\n"), text.size());
    const std::string_view line = text.substr(0, end);
    // The bound is for a last line without a line end. A "\r\n" leaves an empty line in between,
    // which has no "=" and is skipped.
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
      // Drops the empty pieces that a leading or doubled separator gives.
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

platform::Result<PsxExecutable> ReadBootExecutable(const disc::DiscImage& image) {
  // The name taken when SYSTEM.CNF cannot be read, for whatever reason. One that can be read but
  // names no boot file is refused instead.
  std::vector<std::string> bootPath = {"PSX.EXE"};
  const platform::Result<std::vector<unsigned char>> systemCnf =
      ReadDiscFile(image, "SYSTEM.CNF", kMaxSystemCnf);
  if (systemCnf) {
    const std::string_view text(reinterpret_cast<const char*>(systemCnf->data()),
                                systemCnf->size());
    std::optional<std::vector<std::string>> named = BootPathOfSystemCnf(text);
    if (!named) return Refused<PsxExecutable>(GameFileError::kNoBootLine);
    bootPath = std::move(*named);
  }
  // The limit keeps a huge file from being read whole: a header and a full main RAM are the most
  // that is taken.
  const platform::Result<std::vector<unsigned char>> file =
      ReadDiscFile(image, JoinedPath(bootPath), kPsxExeHeaderSize + kMainRamSize);
  if (!file) return RefusedWithin<PsxExecutable>("boot file", file);
  platform::Result<PsxExecutable> executable = ParsePsxExecutable(*file);
  if (!executable) return RefusedWithin<PsxExecutable>(QuotedPath(bootPath), executable);
  return executable;
}

platform::Result<PsxExecutable> LoadGameExecutable(ByteSource& file, std::uint64_t discStart) {
  std::array<unsigned char, 8> start{};
  // A file of 3 bytes is asked for 3, as FileByteSource refuses a read past its end.
  const std::size_t head = static_cast<std::size_t>(std::min<std::uint64_t>(file.Size(), 8));
  if (!file.ReadAt(0, start.data(), head))
    return Refused<PsxExecutable>(GameFileError::kUnreadable);
  if (HasPsxExeSignature(std::span<const unsigned char>(start.data(), head))) {
    return ReadPsxExecutable(file, 0, file.Size());
  }
  const disc::Result<disc::DiscImage> image = disc::DiscImage::Open(file, discStart);
  // Opening is not enough: without a root directory the file does not count as an image either.
  if (!image || !disc::RootDirectory(*image)) {
    return Refused<PsxExecutable>(GameFileError::kNeitherExeNorImage);
  }
  return ReadBootExecutable(*image);
}

}  // namespace locator
