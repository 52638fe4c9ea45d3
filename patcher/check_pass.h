#pragma once
// What the check pass finds, and the pieces of it that are plain rules over numbers.

#include <array>
#include <cstdint>
#include <memory>
#include <vector>

#include "patcher/patch_plan.h"
#include "patcher/run_end.h"
#include "patcher/target.h"
#include "platform/file_stream.h"

namespace patcher {

// What one non-empty source showed in a two-patch check.
enum class TwoPatchVerdict {
  kEqual,   // the two patches agree on this source
  kNone,    // the target holds neither patch's bytes
  kFirst,   // the target holds the first patch's bytes
  kSecond,  // the target holds the second patch's bytes
};

// What the sources of a two-patch check showed together, verdict after verdict.
enum class TwoPatchState {
  kNothingCompared,
  kTargetHoldsSecond,  // every verdict so far was "second"
  kTargetHoldsFirst,   // every verdict so far was "first"
  kMixed,              // verdicts differed, or one was "none"
  kLastSourcesEqual,   // the last verdict was "equal"
};

TwoPatchState NextTwoPatchState(TwoPatchState state, TwoPatchVerdict verdict);

// Whether two sources share a byte: each starts before the other ends. Touching ranges do not
// overlap. Exact for every 64-bit offset and non-negative size.
bool SourcesOverlap(std::int64_t offset, std::int64_t size, std::int64_t otherOffset,
                    std::int64_t otherSize);

// The check of one source of the plan.
struct SourceCheck {
  bool Differs = false;  // one patch: the target's bytes differ from the source's
  // The commit writes this source: it differs, forced mode writes every non-empty source, and
  // a two-patch run writes the chosen patch's non-empty sources. Stream is open exactly then.
  bool Write = false;
  // The target bytes that the check read at this source's place (from its start; of a file
  // target all of them, of a process up to the first piece that differs), and their digest: a
  // commit finds out whether they changed.
  std::int64_t SeenBytes = 0;
  std::uint64_t SeenDigest = 0;
  std::unique_ptr<platform::FileStream> Stream;   // the source, open while Write (denies writing)
  std::unique_ptr<platform::FileStream> Stream2;  // the second patch's source, until one is chosen
};

struct CheckResult {
  std::vector<SourceCheck> Sources;      // one per entry of the plan
  std::array<bool, 10> BackupPresent{};  // backup N is a regular file for every source
  std::int64_t ChangeBytes = 0;          // the bytes the commit writes
  bool NoChanges = true;                 // no source differs from the target
  TwoPatchState TwoPatch = TwoPatchState::kNothingCompared;

  int BackupCount() const;
};

// Compares every source with the target (measuring each entry's Size).
Step<CheckResult> CheckSources(RunContext& run, PatchPlan& plan, ResolvedTarget& target);

}  // namespace patcher
