#pragma once
// --dry-run: what a commit would change, shown after the check pass instead of the prompt.

#include <cstdint>
#include <string>
#include <variant>

#include "patcher/outcomes.h"
#include "patcher/run.h"
#include "patcher/screen.h"
#include "patcher/steps/check.h"

namespace patcher {

// The most bytes that one change shows.
inline constexpr std::int64_t kDryRunBytes = 16;

namespace dry_run {
// A source that differs from the target: its first differing byte's target address, and the
// target's bytes there (`Old`) against the source's (`New`), up to kDryRunBytes of each.
struct Change {
  std::string Source;
  std::int64_t Address;
  std::string Old;
  std::string New;
};
}  // namespace dry_run

using DryRunEvent = std::variant<dry_run::Change>;

// Reads, for every source that a commit would change, the bytes at its first difference with
// the target: of the one patch, or of two patches the one that would be offered (both where the
// user would choose). Then lets go of the sources, the target and the run's locks, tells the
// changes in the sources' order and ends the run; nothing is written.
RunEnd ShowChanges(const PatchJob& job, const CheckResult& check, HeldSources& held,
                   const Tell<DryRunEvent>& tell);

// Closes the held sources and the target and lets go of the run's locks, so that another run may
// start at once, also while this one's end waits for ENTER.
void LetGoOfEverything(const PatchJob& job, HeldSources& held);

// A change in words: `   Change: "patch/hp.bin" at 4100 (0x1004): 00 00 -> 63 00`, the address
// in decimal as the "Check:" lines give it and in hexadecimal, the bytes in hexadecimal.
class DryRunTranscript {
 public:
  explicit DryRunTranscript(Screen& out) : out_(&out) {}

  void operator()(const DryRunEvent& event) const;

 private:
  void Change(const dry_run::Change& change) const;

  Screen* out_;
};

// Two-digit hexadecimal bytes separated by blanks: "00 63 FF".
std::string HexBytes(const std::string& bytes);

}  // namespace patcher
