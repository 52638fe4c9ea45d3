#pragma once
// IPS patch files: read (run-length records expanded) and written.

#include <cstdint>
#include <span>
#include <vector>

#include "formats/format_error.h"
#include "formats/patch_records.h"

namespace formats {

// IPS offsets are 24 bits: a record begins below 16 MiB.
inline constexpr std::uint64_t kIpsReach = 0x1000000;
// A record cannot begin at this offset: its three bytes read "EOF", the end mark.
inline constexpr std::uint64_t kIpsEndMarkOffset = 0x454F46;

bool LooksLikeIps(std::span<const std::uint8_t> file);

// The records of an IPS; a truncation record after the end mark is refused, since a patch
// cannot shorten its target.
FormatResult<PatchFile> ReadIps(std::span<const std::uint8_t> file);

// An IPS that turns every change's old bytes into its new ones: only the bytes that differ
// (runs of one value as run-length records), all of them below 16 MiB. A record that would begin
// at 454F46h begins at 454F45h instead, whose byte one of the changes must then hold.
FormatResult<std::vector<std::uint8_t>> WriteIps(std::span<const Change> changes);

}  // namespace formats
