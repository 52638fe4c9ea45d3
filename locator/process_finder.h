#pragma once
// Chooses the emulator's process from the user's name argument: an executable name, a decimal
// process id, or nothing (then the last process in the system's list).

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "platform/process.h"

namespace locator {

// Picks a process from `processes` (system order, the program's own entry included or not)
// while the program itself has the id `ownId`. The first entry whose id text or executable name
// equals the trimmed name wins (names compare with A to Z folded to a to z); without a match the
// last entry that is not the program itself. Returns 0 when there is none.
// `name` is trimmed at once, and on success replaced by the chosen process's executable name.
// A list that could not be had gives 0 and leaves the trimmed name.
std::uint32_t FindProcess(std::string& name, const platform::ProcessList& processes,
                          std::uint32_t ownId);

// Whether the process answers to the trimmed name by id or executable name, as above.
bool NameMatches(const platform::ProcessEntry& entry, const std::string& trimmedName);

// The name without leading and trailing blanks and control characters.
std::string TrimmedName(const std::string& name);

// The same over the system's process list.
std::uint32_t FindProcess(std::string& name);

}  // namespace locator
