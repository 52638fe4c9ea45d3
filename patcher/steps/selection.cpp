// Two-patch mode: after the check pass, choose which of the two patches is committed. A target
// that holds one patch completely is offered the other; otherwise the user picks "1" or "2".
#include "patcher/steps/selection.h"

#include <string>
#include <string_view>
#include <utility>

#include "patcher/steps/dialogue.h"

namespace patcher {

namespace {

// The patch that ENTER commits: the one that the target does not hold. 0: the user chooses.
int OfferedPatch(TwoPatchState state) {
  if (state == TwoPatchState::kTargetHoldsSecond) return 1;
  if (state == TwoPatchState::kTargetHoldsFirst) return 2;
  return 0;
}

// The warning and the question; a check that compared nothing leaves nothing to choose.
Ending Ask(TwoPatchState state, SelectionReport& report) {
  switch (state) {
    case TwoPatchState::kNothingCompared:
      return Failed{Outcome::kNoPatchChosen};
    case TwoPatchState::kLastSourcesEqual:
      report.Warned(SelectionWarning::kSomeSourcesEqual);
      break;
    case TwoPatchState::kMixed:
      report.Warned(SelectionWarning::kTargetDiffersForBoth);
      break;
    case TwoPatchState::kTargetHoldsSecond:
    case TwoPatchState::kTargetHoldsFirst:
      report.Offered(OfferedPatch(state));
      return {};
  }
  report.AskedToChoose();
  return {};
}

// The answer that a line read (or the batch request) gives. The offered patch is taken whatever
// the line; otherwise the quote and asterisk rules apply.
std::string AnswerOf(int offered, std::string line) {
  if (offered != 0) return std::to_string(offered);
  return NormalizeAnswer(std::move(line));
}

}  // namespace

Step<int> SelectPatch(RunContext& run, const CheckResult& check, HeldSources& held,
                      SelectionReport& report) {
  const int offered = OfferedPatch(check.TwoPatch);
  if (Ending ending = Ask(check.TwoPatch, report)) return ending;
  std::string answer;
  for (;;) {
    // The end of the input answers nothing (the prompt ends the run there); a last line
    // without a line end is still an answer and is refused as such first.
    Step<std::string> line = report.Answer();
    if (line.Ended()) return line.End();
    // The offer of one patch asks for ENTER: "n" or "no" declines it, also as the batch request.
    if (offered != 0 && IsDecline(*line)) return Cancelled{};
    answer = AnswerOf(offered, *line);
    if (answer == "1" || answer == "2") break;
    if (run.Batch()) return Failed{Outcome::kWrongBatchInput};
    report.WrongInput(answer);
  }
  const int chosen = answer == "2" ? 2 : 1;
  held.KeepPatch(chosen);
  report.Chosen(chosen);
  return chosen;
}

namespace {

struct WarningWords {
  SelectionWarning Warning;
  std::string_view Text;
};

constexpr WarningWords kWarningWords[] = {
    {SelectionWarning::kSomeSourcesEqual, "Some sources from two patches are equal"},
    {SelectionWarning::kTargetDiffersForBoth, "Target is different for both patches"},
};

// The offered patch, each in its own colour.
struct OfferWords {
  int Patch;
  Color Colour;
  std::string_view Text;
};

constexpr OfferWords kOfferWords[] = {
    {1, LightCyan, "the first"},
    {2, Yellow, "the second"},
};

}  // namespace

Step<std::string> SelectionTranscript::Answer() {
  return ReadPromptAnswer(run_);
}

void SelectionTranscript::WrongInput(const std::string& answer) {
  PrintWrongInput(run_.Out, answer);
}

void SelectionTranscript::Warned(SelectionWarning warning) {
  for (const WarningWords& words : kWarningWords) {
    if (words.Warning != warning) continue;
    PutWarning(run_.Out, words.Text);
    EndLineAndEmptyLine(run_.Out);
  }
}

void SelectionTranscript::Offered(int patch) {
  Screen& out = run_.Out;
  for (const OfferWords& words : kOfferWords) {
    if (words.Patch != patch) continue;
    out.Paint(LightGreen, "=== Press ENTER to commit ");
    out.Paint(words.Colour, words.Text);
    out.Paint(LightGreen, " patch! ===");
    EndLineAndEmptyLine(out);
  }
}

void SelectionTranscript::AskedToChoose() {
  run_.Out.Paint(Yellow, "=== Type \"1\" or \"2\" to select only one patch ===");
  EndLineAndEmptyLine(run_.Out);
}

// The commit that follows names what it writes; the choice itself is not said again.
void SelectionTranscript::Chosen(int) {}

}  // namespace patcher
