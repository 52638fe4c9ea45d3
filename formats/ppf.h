#pragma once
// PPF, the PlayStation's patch files: versions 1.0, 2.0 and 3.0 read, 3.0 written.

#include <cstdint>
#include <span>
#include <string>
#include <vector>

#include "formats/format_error.h"
#include "formats/patch_records.h"

namespace formats {

// True when the bytes begin as a PPF does ("PPF" and two digits).
bool LooksLikePpf(std::span<const std::uint8_t> file);

// The records of a PPF 1.0, 2.0 or 3.0 with its header's facts and the optional FILE_ID.DIZ text
// (whose length is read as a u16 or a u32, as tools write either).
FormatResult<PatchFile> ReadPpf(std::span<const std::uint8_t> file);

struct Ppf3Options {
  std::string Description;  // cut to 50 bytes (at a whole UTF-8 character)
  ImageType Image = ImageType::kBin;
  // The 1024 bytes of the original image at BlockCheckOffset(Image); empty for no block check.
  std::vector<std::uint8_t> BlockCheck;
  bool Undo = true;  // each record carries the original bytes after its new ones
};

// A PPF 3.0 that turns every change's old bytes into its new ones: only the bytes that differ,
// in records of at most 255 bytes.
FormatResult<std::vector<std::uint8_t>> WritePpf3(std::span<const Change> changes,
                                                  const Ppf3Options& options);

}  // namespace formats
