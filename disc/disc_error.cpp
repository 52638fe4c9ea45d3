/*
 * Puts a failure into words. Describe takes the sentence for the code from Words and replaces each
 * name in braces with the text that Fact makes from the failure's fields. A sentence can show only
 * what was filled in where the failure arose: a number left unset reads as 0, an unset path as an
 * empty pair of quotes. A new code needs its sentence in Words, and a new name in braces needs its
 * branch in Fact.
 */
#include "disc/disc_error.h"

#include <string_view>

namespace disc {
namespace {

// The words of each failure; {lba}, {path}, {offset}, {end}, {size}, {line}, {detail} and
// {system} take the failure's facts.
std::string_view Words(DiscError error) {
  // Without a default branch, a compiler that warns about unhandled enumerators points out a code
  // that was added without its words.
  switch (error) {
    case DiscError::kUnreadable:
      return "cannot be read: {system}";
    case DiscError::kUnwritable:
      return "cannot be written: {system}";
    case DiscError::kNotAnImage:
      return "not a CD image (no ISO 9660 volume in 2048-byte sectors, no raw 2352-byte sectors)";
    case DiscError::kEcmImage:
      return "{path} is an ECM-compressed image: restore the .bin first (unecm), then give that "
             "or its .cue";
    case DiscError::kChdImage:
      return "{path} is a CHD-compressed image: extract it to .cue and .bin first (chdman "
             "extractcd), then give the .cue";
    case DiscError::kPbpImage:
      return "{path} is a PBP (EBOOT) image: convert it back to .cue and .bin first, then give "
             "the .cue";
    case DiscError::kCueUnreadable:
      return "the cue sheet {path} cannot be read: {system}";
    case DiscError::kCueMalformed:
      // Fact puts quotes around a path but not around a detail, so the quotes for the line's text
      // stand here.
      return "the cue sheet {path}, line {line}, cannot be read: \"{detail}\"";
    case DiscError::kCueNoDataTrack:
      return "the cue sheet {path} names no data track (MODE1/2352, MODE2/2352 or MODE1/2048): "
             "an audio CD cannot be read or patched by its files";
    case DiscError::kCueTrackUnsupported:
      return "the cue sheet {path}: its first data track is {detail}, which is not read here; "
             "convert the image to 2352-byte sectors (MODE1/2352 or MODE2/2352)";
    case DiscError::kBinMissing:
      return "the image {path} that the cue sheet names cannot be opened: {system}; keep the "
             ".bin beside its .cue, under the name the cue's FILE line gives";
    case DiscError::kSectorPastImage:
      return "sector {lba} lies beyond the end of the image";
    case DiscError::kNoSync:
      return "sector {lba} has no sync pattern: the image is not made of raw 2352-byte sectors "
             "throughout";
    case DiscError::kUnknownMode:
      return "sector {lba} has the unknown mode {detail}";
    case DiscError::kNotDataSector:
      return "sector {lba} is an empty sector (mode 0), no data";
    case DiscError::kForm2Sector:
      return "sector {lba} is a Mode 2 Form 2 sector (XA audio or video), which is neither read "
             "nor written as data";
    case DiscError::kCodesWrong:
      return "sector {lba}: its stored {detail} does not match its data (a damaged or "
             "protected sector), so it is not written";
    case DiscError::kRangePastImage:
      // The end is the offset plus the count, so it is the first byte after the range: 10 bytes at
      // 100 read as "100 to 110".
      return "the data bytes {offset} to {end} lie beyond the image's {size} data bytes";
    case DiscError::kPathUnusable:
      return "the path is unusable";
    case DiscError::kVolumeUnreadable:
      return "its volume descriptor cannot be read";
    case DiscError::kDirectoryTooLarge:
      return "a directory is implausibly large";
    case DiscError::kDirectoryPastImage:
      return "a directory lies beyond the end of the image";
    case DiscError::kDirectoryLoop:
      return "the directory {path} contains itself (a directory loop)";
    case DiscError::kRecordMalformed:
      return "a directory record is malformed";
    case DiscError::kNotOnDisc:
      return "{path} is not on the disc";
    case DiscError::kIsDirectory:
      return "{path} is a directory";
    case DiscError::kIsNoDirectory:
      return "{path} is not a directory";
    case DiscError::kFilePastImage:
      return "{path} lies beyond the end of the image";
    case DiscError::kRangePastFile:
      return "{path} holds {size} bytes; the bytes end at {end}, beyond its end (a file on a "
             "disc cannot grow)";
  }
  return "unknown failure";
}

std::string Fact(std::string_view name, const Failure& failure) {
  if (name == "lba") {
    // The sector is the one optional fact; where it is not set, the text speaks of sector 0.
    // Sector 16 reads "LBA 16 (MSF 00:02:16)".
    const std::uint64_t lba = failure.Lba.value_or(0);
    return "LBA " + std::to_string(lba) + " (MSF " + Msf(lba) + ")";
  }
  if (name == "path") return "\"" + failure.Path + "\"";
  if (name == "offset") return std::to_string(failure.Offset);
  if (name == "end") return std::to_string(failure.End);
  if (name == "size") return std::to_string(failure.Size);
  if (name == "line") return std::to_string(failure.Line);
  if (name == "detail") return failure.Detail;
  if (name == "system") return failure.System.message();
  // A name that no branch knows shows as a question mark in the message instead of failing while
  // an error is being reported.
  return "?";
}

// Keeps the last two digits only: 7 gives "07", but 123 gives "23", which is why Msf does not use
// it for minutes from 100 on.
std::string TwoDigits(std::uint64_t value) {
  // The first digit is made a string so that + joins the two characters; two plain chars would be
  // added as numbers.
  return std::string(1, static_cast<char>('0' + value / 10 % 10)) +
         static_cast<char>('0' + value % 10);
}

}  // namespace

std::string Describe(const Failure& failure) {
  std::string_view words = Words(failure.Error);
  std::string text;
  // Only the sentence is searched, never the text already put together, so a brace inside a path
  // or a cue line is not taken for a name to fill in.
  for (std::size_t open = words.find('{'); open != std::string_view::npos; open = words.find('{')) {
    // Each opening brace in a sentence needs its closing one: the lengths below are reckoned from
    // it without a further test.
    const std::size_t close = words.find('}', open);
    text += words.substr(0, open);
    text += Fact(words.substr(open + 1, close - open - 1), failure);
    words.remove_prefix(close + 1);
  }
  return text + std::string(words);
}

std::string Msf(std::uint64_t lba) {
  // 150 frames are the two seconds that lie before LBA 0. LBA 449850 makes 450000 frames, exactly
  // 100 minutes, and reads "100:00:00".
  const std::uint64_t frames = lba + 150;
  const std::uint64_t minutes = frames / (75 * 60);
  return (minutes < 100 ? TwoDigits(minutes) : std::to_string(minutes)) + ":" +
         TwoDigits(frames / 75 % 60) + ":" + TwoDigits(frames % 75);
}

}  // namespace disc
