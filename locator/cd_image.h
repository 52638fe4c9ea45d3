#pragma once
// PlayStation CD images: an ISO 9660 image of 2048-byte sectors, or a raw image (.BIN) of
// 2352-byte sectors (Mode 2 Form 1 as PlayStation discs are written, or Mode 1). The boot
// executable is the file that SYSTEM.CNF names in its BOOT line, PSX.EXE on discs without one.

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "locator/byte_source.h"
#include "locator/psx_executable.h"

namespace locator {

enum class SectorLayout { Iso2048, Raw2352 };

// The layout of a CD image, told by its volume descriptor at sector 16; nullopt for anything else.
std::optional<SectorLayout> DetectCdImage(ByteSource& image);

// The path of the boot executable that SYSTEM.CNF's "BOOT = cdrom:\DIR\NAME.EXE;1" names, as its
// directory components and file name, without the version; nullopt without a usable BOOT line.
std::optional<std::vector<std::string>> BootPathOfSystemCnf(std::string_view text);

// The contents of the file at `path` (components as in a BOOT line, compared without regard to
// letter case or version), at most `limit` bytes of it.
platform::Result<std::vector<unsigned char>> ReadDiscFile(ByteSource& image, SectorLayout layout,
                                                          const std::vector<std::string>& path,
                                                          std::size_t limit);

// The boot executable of a CD image.
platform::Result<PsxExecutable> ReadBootExecutable(ByteSource& image, SectorLayout layout);

// A PS-X EXE or a CD image that boots one; anything else is refused with the reason.
platform::Result<PsxExecutable> LoadGameExecutable(ByteSource& file);

}  // namespace locator
