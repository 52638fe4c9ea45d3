#pragma once
// A .cue sheet: the image files (FILE "name" BINARY) and their tracks (TRACK nn MODE1/2352,
// MODE2/2352, AUDIO, ...; INDEX 01 mm:ss:ff), and which of them holds the disc's data.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "disc/disc_error.h"
#include "disc/disc_image.h"

namespace disc {

struct CueTrack {
  int Number = 0;
  std::string File;                    // as the FILE line names it, relative to the cue's folder
  std::string Mode;                    // "MODE2/2352", "AUDIO", ... in upper case
  std::optional<std::uint64_t> Start;  // INDEX 01, in frames from the start of its file
};

struct CueSheet {
  std::vector<CueTrack> Tracks;
};

// The tracks of a cue sheet's text; `name` (the cue's) is what a failure names.
Result<CueSheet> ParseCue(std::string_view text, const std::string& name);

// The first data track and the layout of its sectors; refused where there is none or where its
// sectors are of a size not read here.
struct DataTrack {
  CueTrack Track;
  Layout SectorLayout = Layout::Raw2352;
};
Result<DataTrack> FirstDataTrack(const CueSheet& sheet, const std::string& name);

// Whether a file name ends in ".cue", in any letter case.
bool IsCueName(std::string_view name);

}  // namespace disc
