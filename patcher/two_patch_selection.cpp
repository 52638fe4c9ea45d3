// Two-patch mode: after the check pass, choose which of the two patches is committed. A target
// that holds one patch completely is offered the other; otherwise the user picks "1" or "2".

#include "patcher/two_patch_selection.h"

#include <string>
#include <utility>

#include "patcher/command_prompt.h"
#include "patcher/dialogue.h"

namespace patcher {

namespace {

void PrintWarning(Screen& out, std::string_view text) {
  PutWarning(out, text);
  EndLineAndEmptyLine(out);
}

Ending PrintWarnings(RunContext& run, TwoPatchState state) {
  switch (state) {
    case TwoPatchState::kLastSourcesEqual:
      PrintWarning(run.Out, "Some sources from two patches are equal");
      break;
    case TwoPatchState::kNothingCompared:
      return Failed{Outcome::kNoPatchChosen};
    case TwoPatchState::kMixed:
      PrintWarning(run.Out, "Target is different for both patches");
      break;
    case TwoPatchState::kTargetHoldsSecond:
    case TwoPatchState::kTargetHoldsFirst:
      break;
  }
  return {};
}

void PrintOffer(Screen& out, Color color, std::string_view patch) {
  out.Paint(LightGreen, "=== Press ENTER to commit ");
  out.Paint(color, patch);
  out.Paint(LightGreen, " patch! ===");
  out.NewLines(1);
  out.EndLine();
}

void PrintAnnouncement(Screen& out, TwoPatchState state) {
  switch (state) {
    case TwoPatchState::kTargetHoldsSecond:
      PrintOffer(out, LightCyan, "the first");
      break;
    case TwoPatchState::kTargetHoldsFirst:
      PrintOffer(out, Yellow, "the second");
      break;
    default:
      out.Paint(Yellow, "=== Type \"1\" or \"2\" to select only one patch ===");
      out.NewLines(1);
      out.EndLine();
      break;
  }
}

bool IsOffer(TwoPatchState state) {
  return state == TwoPatchState::kTargetHoldsSecond || state == TwoPatchState::kTargetHoldsFirst;
}

// The answer that a line read (or the batch request) gives. A target that holds one patch
// completely is given the other, whatever the line; otherwise the quote and asterisk rules apply.
std::string AnswerOf(TwoPatchState state, std::string line) {
  if (state == TwoPatchState::kTargetHoldsSecond) return "1";
  if (state == TwoPatchState::kTargetHoldsFirst) return "2";
  return NormalizeAnswer(std::move(line));
}

}  // namespace

Step<int> SelectPatch(RunContext& run, const CheckResult& check, HeldSources& held) {
  const TwoPatchState state = check.TwoPatch;
  if (Ending ending = PrintWarnings(run, state)) return ending;
  PrintAnnouncement(run.Out, state);
  std::string answer;
  for (;;) {
    // The end of the input answers nothing (the prompt ends the run there); a last line
    // without a line end is still an answer and is refused as such first.
    Step<std::string> line = ReadPromptAnswer(run);
    if (line.Ended()) return line.End();
    // The offer of one patch asks for ENTER: "n" or "no" declines it, also as the batch request.
    if (IsOffer(state) && IsDecline(*line)) return Cancelled{};
    answer = AnswerOf(state, *line);
    if (answer == "1" || answer == "2") break;
    if (run.Batch()) return Failed{Outcome::kWrongBatchInput};
    PrintWrongInput(run.Out, answer);
  }
  const int chosen = answer == "2" ? 2 : 1;
  held.KeepPatch(chosen);
  return chosen;
}

}  // namespace patcher
