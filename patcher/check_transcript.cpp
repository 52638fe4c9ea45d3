#include "patcher/check_transcript.h"

#include <string>
#include <string_view>

#include "patcher/text_utils.h"

namespace patcher {

namespace {

struct VerdictWords {
  SourceVerdict Verdict;
  Color Colour;
  std::string_view Text;
};

// The two patches' "equal" is red: neither patch changes that source.
constexpr VerdictWords kVerdictWords[] = {
    {SourceVerdict::kSkipped, LightMagenta, "skipped"},
    {SourceVerdict::kEqual, Yellow, "equal"},
    {SourceVerdict::kDiffers, LightGreen, "OK"},
    {SourceVerdict::kOverlap, LightCyan, "overlap"},
    {SourceVerdict::kPatchesEqual, LightRed, "equal"},
    {SourceVerdict::kHoldsFirst, LightGreen, "first"},
    {SourceVerdict::kHoldsSecond, Yellow, "second"},
    {SourceVerdict::kHoldsNeither, LightMagenta, "none"},
};

}  // namespace

void CheckTranscript::PassBegins() {
  out_.EndLine();
}

void CheckTranscript::Comparing(const SourceEntry& entry, std::int64_t address) {
  std::string name = Quoted(entry.Name);
  if (two_patches_) name.append(1, '/').append(Quoted(entry.Name2));
  out_.Paint(LightCyan, "   Check: ");
  out_.Paint(White, name + " (size: " + std::to_string(entry.Size) + ") to " +
                        std::to_string(address) + " - ");
  out_.ResetColor();
}

void CheckTranscript::Compared(SourceVerdict verdict) {
  for (const VerdictWords& words : kVerdictWords) {
    if (words.Verdict != verdict) continue;
    out_.Paint(words.Colour, words.Text);
    out_.EndLine();
  }
}

void CheckTranscript::TargetRefused(TargetRefusal refusal) {
  PutRefusal(out_, refusal);
}

void CheckTranscript::CannotOpen(const std::string& name, std::error_code reason,
                                 const FileRole& role) {
  ExplainOpenFailure(out_, name, reason, role);
}

// Both sources with the target bytes each would cover, on standard error.
void CheckTranscript::Overlap(const SourceEntry& current, const SourceEntry& earlier,
                              std::int64_t baseOffset) {
  auto covers = [&](const SourceEntry& entry) {
    const std::int64_t first = baseOffset + entry.Offset;
    return Quoted(entry.Name) + " (target bytes " + std::to_string(first) + " to " +
           std::to_string(first + entry.Size - 1) + ")";
  };
  out_.Explain("the sources " + covers(earlier) + " and " + covers(current) +
               " would both write some bytes of the target; correct an offset in the patch "
               "data file.");
}

void CheckTranscript::PassEnds() {
  out_.EndLine();
}

}  // namespace patcher
