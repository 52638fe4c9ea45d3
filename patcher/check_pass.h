#pragma once
// The pieces of the check pass that are plain rules over numbers.

#include <cstdint>

namespace patcher {

// What one non-empty source showed in a two-patch check.
enum class TwoPatchVerdict {
  kEqual,   // the two patches agree on this source
  kNone,    // the target holds neither patch's bytes
  kFirst,   // the target holds the first patch's bytes
  kSecond,  // the target holds the second patch's bytes
};

// TwoPatchState after a source with `verdict`, given the state before it (0 to 4):
// 0 nothing compared yet, 1 all "second", 2 all "first", 3 mixed or "none", 4 last was "equal".
int NextTwoPatchState(int state, TwoPatchVerdict verdict);

// Whether two sources share a byte: each starts before the other ends. Touching ranges do not
// overlap. Exact for every 64-bit offset and non-negative size.
bool SourcesOverlap(std::int64_t offset, std::int64_t size, std::int64_t otherOffset,
                    std::int64_t otherSize);

}  // namespace patcher
