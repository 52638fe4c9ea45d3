#pragma once
// One search for the emulated main RAM: the process, the walk over its memory with the markers'
// search or the game code's, the candidates it leaves and the result, with the explanations of
// each step.

#include <cstdint>

#include "locator/arguments.h"
#include "locator/locator_run.h"
#include "locator/ram_candidates.h"
#include "platform/console.h"

namespace locator {

struct Located {
  std::uint64_t Result = 0;  // the RAM start, 0 when not found
  CandidateGroups Groups;    // the places that --all lists
};

// Whether a name that no process answers to has the last listed process searched instead.
enum class NameFallback { LastProcess, None };

// Any failure on the way ends the search, and what was found until then decides.
Located Locate(const Arguments& arguments, platform::Console& out, const LocatorServices& services,
               NameFallback fallback = NameFallback::LastProcess);

}  // namespace locator
