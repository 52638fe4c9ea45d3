/*
 * Turns the text of a cue sheet into tracks and picks the one that holds the data. ParseCue works
 * line by line and keeps the last FILE name as its state, so a TRACK takes the file named above it
 * and an INDEX belongs to the track above it. Lines with other keywords are passed over, while a
 * FILE, TRACK or INDEX line that does not parse ends the whole parse. FirstDataTrack needs only
 * the finished sheet.
 */
#include "disc/cue_sheet.h"

#include <algorithm>

#include "platform/ascii.h"

namespace disc {
namespace {

std::string Upper(std::string_view text) {
  std::string upper(text);
  for (char& c : upper) c = c >= 'a' && c <= 'z' ? static_cast<char>(c - 32) : c;
  return upper;
}

// The words of a line: blank-separated, a double-quoted word taken whole with its blanks.
std::vector<std::string> WordsOf(std::string_view line) {
  std::vector<std::string> words;
  std::size_t at = 0;
  while (at < line.size()) {
    while (at < line.size() && ascii::IsBlank(line[at])) ++at;
    if (at == line.size()) break;
    if (line[at] == '"') {
      const std::size_t close = line.find('"', at + 1);
      // A quote that is never closed takes the rest of the line; the position then ends up past
      // the line's end, which stops the loop.
      const std::size_t end = close == std::string_view::npos ? line.size() : close;
      words.emplace_back(line.substr(at + 1, end - at - 1));
      at = end + 1;
      continue;
    }
    const std::size_t start = at;
    while (at < line.size() && !ascii::IsBlank(line[at])) ++at;
    words.emplace_back(line.substr(start, at - start));
  }
  return words;
}

std::optional<std::uint64_t> Number(std::string_view digits) {
  // Six digits at most keep the value below a million, so neither this sum nor the frame count
  // that Frames makes of it can overflow.
  if (digits.empty() || digits.size() > 6) return std::nullopt;
  std::uint64_t value = 0;
  for (const char c : digits) {
    if (c < '0' || c > '9') return std::nullopt;
    value = value * 10 + static_cast<std::uint64_t>(c - '0');
  }
  return value;
}

// "mm:ss:ff" in frames.
std::optional<std::uint64_t> Frames(std::string_view time) {
  const std::size_t first = time.find(':');
  const std::size_t second = time.find(':', first == std::string_view::npos ? 0 : first + 1);
  if (first == std::string_view::npos || second == std::string_view::npos) return std::nullopt;
  const auto minutes = Number(time.substr(0, first));
  const auto seconds = Number(time.substr(first + 1, second - first - 1));
  const auto frames = Number(time.substr(second + 1));
  if (!minutes || !seconds || !frames || *seconds >= 60 || *frames >= 75) return std::nullopt;
  // "02:10:30" gives (2 * 60 + 10) * 75 + 30 = 9780 frames.
  return (*minutes * 60 + *seconds) * 75 + *frames;
}

}  // namespace

Result<CueSheet> ParseCue(std::string_view text, const std::string& name) {
  // A UTF-8 byte order mark would stick to the first keyword: a FILE on the first line would be
  // passed over as unknown, and the TRACK below it refused for want of a file.
  if (text.starts_with("\xEF\xBB\xBF")) text.remove_prefix(3);
  CueSheet sheet;
  std::optional<std::string> file;
  std::uint64_t lineNumber = 0;
  while (!text.empty()) {
    // The last line may lack its newline; this minimum and the one below then stop at the end of
    // the text.
    const std::size_t end = std::min(text.find('\n'), text.size());
    const std::string_view line = ascii::TrimBlanks(text.substr(0, end));
    text.remove_prefix(std::min(end + 1, text.size()));
    ++lineNumber;
    const std::vector<std::string> words = WordsOf(line);
    if (words.empty()) continue;
    const std::string keyword = Upper(words[0]);
    bool understood = true;
    if (keyword == "FILE") {
      understood = words.size() >= 2 && !words[1].empty();
      if (understood) file = words[1];
    } else if (keyword == "TRACK") {
      const auto number = words.size() >= 3 ? Number(words[1]) : std::nullopt;
      understood = file.has_value() && number.has_value() && *number <= 99;
      if (understood) {
        sheet.Tracks.push_back({static_cast<int>(*number), *file, Upper(words[2]), std::nullopt});
      }
    } else if (keyword == "INDEX") {
      const auto number = words.size() >= 3 ? Number(words[1]) : std::nullopt;
      const auto frames = words.size() >= 3 ? Frames(words[2]) : std::nullopt;
      understood = !sheet.Tracks.empty() && number.has_value() && frames.has_value();
      // Other indexes, such as 00 for a pregap, must be well formed too but leave the track's
      // start alone.
      if (understood && *number == 1) sheet.Tracks.back().Start = frames;
    }
    if (!understood) {
      Failure failure = FailureOf(DiscError::kCueMalformed, name);
      failure.Line = lineNumber;
      failure.Detail = std::string(line);
      return failure;
    }
  }
  return sheet;
}

Result<DataTrack> FirstDataTrack(const CueSheet& sheet, const std::string& name) {
  // Any mode but AUDIO counts as data, so a first data track of an unsupported mode is refused,
  // even where a later track could be read.
  const auto data = std::find_if(sheet.Tracks.begin(), sheet.Tracks.end(),
                                 [](const CueTrack& track) { return track.Mode != "AUDIO"; });
  if (data == sheet.Tracks.end()) return FailureOf(DiscError::kCueNoDataTrack, name);
  if (data->Mode == "MODE1/2352" || data->Mode == "MODE2/2352") {
    return DataTrack{*data, Layout::Raw2352};
  }
  if (data->Mode == "MODE1/2048") return DataTrack{*data, Layout::Iso2048};
  Failure failure = FailureOf(DiscError::kCueTrackUnsupported, name);
  failure.Detail = data->Mode;
  return failure;
}

bool IsCueName(std::string_view name) {
  return name.size() >= 4 && Upper(name.substr(name.size() - 4)) == ".CUE";
}

}  // namespace disc
