// Two-patch mode: after the check pass, choose which of the two patches is committed. A target
// that holds one patch completely is offered the other; otherwise the user picks "1" or "2".

#include "patcher/two_patch_selection.h"

#include <string>
#include <utility>

#include "patcher/dialogue.h"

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

}  // namespace patcher
