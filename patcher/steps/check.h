#pragma once
// What the check pass finds, the sources it holds open for the commit, and the pieces of it that
// are plain rules over numbers.

#include <array>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <system_error>
#include <variant>
#include <vector>

#include "patcher/files/open.h"
#include "patcher/files/patch_plan.h"
#include "patcher/files/target.h"
#include "patcher/outcomes.h"
#include "patcher/run.h"
#include "patcher/screen.h"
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

// What the check line of one source ends with.
enum class SourceVerdict {
  kSkipped,  // an empty source: nothing to compare
  // One patch.
  kEqual,    // the target holds the source's bytes
  kDiffers,  // the target's bytes differ: the commit writes them
  kOverlap,  // they differ, and an earlier source shares target bytes with it (forced mode)
  // Two patches.
  kPatchesEqual,  // both patches hold the same bytes here
  kHoldsFirst,
  kHoldsSecond,
  kHoldsNeither,
};

// What the check pass tells as it goes; CheckTranscript puts it into words. A source (of either
// patch) that cannot be opened is an UnopenedFile, and ends the run; a refused read of the target
// at a source's place (RefusedTransfer) stops the pass there.
namespace check {
struct PassBegins {};
// A source whose comparison begins: its Size is the measured one.
struct Comparing {
  SourceEntry Entry;
  std::int64_t Address;
};
struct Compared {
  SourceVerdict Verdict;
};
// Two sources would write the same target bytes; the run ends (outside forced mode).
struct Overlap {
  SourceEntry Current;
  SourceEntry Earlier;
  std::int64_t BaseOffset;
};
// On a disc: a source that does not lie wholly inside the file on it that its offset counts
// from (Entry.Within); the run ends.
struct OutsideDiscFile {
  SourceEntry Entry;
  std::int64_t Address;
};
struct PassEnds {};
}  // namespace check

using CheckEvent =
    std::variant<check::PassBegins, check::Comparing, check::Compared, check::Overlap,
                 check::OutsideDiscFile, check::PassEnds, UnopenedFile, RefusedTransfer>;

// The check of one source of the plan.
struct SourceCheck {
  std::int64_t Size = 0;  // the source's measured size, which the plan takes over
  bool Differs = false;   // one patch: the target's bytes differ from the source's
  // The commit writes this source: it differs, forced mode writes every non-empty source, and
  // a two-patch run writes the chosen patch's non-empty sources. Its stream is held exactly then.
  bool Write = false;
  // The target bytes that the check read at this source's place (from its start; of a file
  // target all of them, of a process up to the first piece that differs), and their digest: a
  // commit finds out whether they changed.
  std::int64_t SeenBytes = 0;
  std::uint64_t SeenDigest = 0;
};

// Backup N is a regular file for every source.
using BackupPresence = std::array<bool, 10>;

struct CheckResult {
  std::vector<SourceCheck> Sources;  // one per entry of the plan
  BackupPresence BackupPresent{};
  std::int64_t ChangeBytes = 0;  // the bytes the commit writes
  bool NoChanges = true;         // no source differs from the target
  TwoPatchState TwoPatch = TwoPatchState::kNothingCompared;

  int BackupCount() const;
};

// The sources that the run holds open from the check to the commit, one slot per entry of the
// plan: while held, a source cannot be changed by others, and the commit writes what the check
// compared. A two-patch check holds both patches' sources until one patch is chosen. Whoever
// replaces a source releases it first; whoever writes one takes its stream from here.
class HeldSources {
 public:
  HeldSources() = default;
  explicit HeldSources(std::size_t count) : slots_(count) {}
  HeldSources(HeldSources&&) = default;
  HeldSources& operator=(HeldSources&&) = default;
  HeldSources(const HeldSources&) = delete;
  HeldSources& operator=(const HeldSources&) = delete;

  std::size_t Count() const { return slots_.size(); }
  bool Holds(std::size_t index) const { return slots_[index].First != nullptr; }
  bool HoldsSecond(std::size_t index) const { return slots_[index].Second != nullptr; }
  // The held source of entry `index`: the committed patch's (the first, until one is chosen).
  platform::FileStream& Source(std::size_t index) { return *slots_[index].First; }
  platform::FileStream& SecondSource(std::size_t index) { return *slots_[index].Second; }

  void Hold(std::size_t index, std::unique_ptr<platform::FileStream> first,
            std::unique_ptr<platform::FileStream> second = nullptr);
  // Two-patch mode: only the chosen patch's sources stay held, as the sources to write.
  void KeepPatch(int patch);
  void Release(std::size_t index) { slots_[index] = {}; }
  void ReleaseAll();

 private:
  struct Slot {
    std::unique_ptr<platform::FileStream> First;
    std::unique_ptr<platform::FileStream> Second;
  };
  std::vector<Slot> slots_;
};

// What a check pass starts from. The first pass opens every source and looks for the backups; a
// pass after a backup command reuses what the command left unchanged: the sources still held
// (only released ones are opened again) and the backups found.
struct CheckStart {
  HeldSources& Held;
  std::optional<BackupPresence> KnownBackups = std::nullopt;  // none: look for the backups
};

// Compares every source with the target, measuring the size of each source it opens; the sources
// that the commit writes stay held in `start.Held`, the others are released.
Step<CheckResult> CheckSources(const PatchJob& job, CheckStart start, const Tell<CheckEvent>& tell);

// The sizes that the check measured, into the plan.
void TakeMeasuredSizes(PatchPlan& plan, const CheckResult& check);

// The check pass in words: the "Check:" lines and their verdicts, and why two sources overlap.
class CheckTranscript {
 public:
  // `twoPatches`: each line names both patches' sources.
  CheckTranscript(Screen& out, bool twoPatches) : out_(&out), two_patches_(twoPatches) {}

  void operator()(const CheckEvent& event) const;

 private:
  void Comparing(const check::Comparing& event) const;
  void Compared(const check::Compared& event) const;
  void Overlap(const check::Overlap& event) const;
  void OutsideDiscFile(const check::OutsideDiscFile& event) const;

  Screen* out_;
  bool two_patches_;
};

}  // namespace patcher
