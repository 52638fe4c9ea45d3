#pragma once
// Where the sources of a patch lie on a disc whose offsets name files on it: the offset argument
// ("DATA/TEXT.BIN"), or a line's own offset ("DATA/TEXT.BIN:1A0h"), makes offsets count from
// that file's first byte. Each source is then given its address in the disc's data and the file
// that it must lie in.

#include <optional>
#include <string>

#include "disc/disc_error.h"
#include "disc/disc_image.h"
#include "patcher/files/patch_plan.h"

namespace patcher {

// A name that leads to no file of the disc: the path as given, and why.
struct UnplacedFile {
  std::string Path;
  disc::Failure Why;
};

// Sets the plan's BaseOffset to the offset argument's file (where it names one) and every
// source's Offset and Within to its file's; nullopt when every path names a file.
std::optional<UnplacedFile> PlaceSourcesOnDisc(const disc::DiscImage& image, PatchPlan& plan);

}  // namespace patcher
