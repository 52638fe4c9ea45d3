#pragma once
// PlayStation CD images: an ISO 9660 image of 2048-byte sectors, or a raw image (.BIN) of
// 2352-byte sectors (Mode 2 Form 1 as PlayStation discs are written, or Mode 1), read through
// the disc library. The boot executable is the file that SYSTEM.CNF names in its BOOT line,
// PSX.EXE on discs without one.

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "disc/disc_image.h"
#include "locator/byte_source.h"
#include "locator/psx_executable.h"

namespace locator {

// The path of the boot executable that SYSTEM.CNF's "BOOT = cdrom:\DIR\NAME.EXE;1" names, as its
// directory components and file name, without the version; nullopt without a usable BOOT line.
std::optional<std::vector<std::string>> BootPathOfSystemCnf(std::string_view text);

// The boot executable of a CD image.
platform::Result<PsxExecutable> ReadBootExecutable(const disc::DiscImage& disc);

// A PS-X EXE or a CD image that boots one (its sectors from byte `discStart` of the file on, where
// a .cue's data track begins); anything else is refused with the reason.
platform::Result<PsxExecutable> LoadGameExecutable(ByteSource& file, std::uint64_t discStart = 0);

}  // namespace locator
