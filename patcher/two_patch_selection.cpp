// Two-patch mode: after the check pass, choose which of the two patches is committed. A target
// that holds one patch completely is offered the other; otherwise the user picks "1" or "2".

#include <string>
#include <utility>

#include "patcher/command_prompt.h"
#include "patcher/dialogue.h"
#include "patcher/exits.h"
#include "patcher/steps.h"

namespace patcher {

namespace {

// Values of TwoPatchState, as the check pass leaves it.
constexpr int kNothingCompared = 0;
constexpr int kTargetHoldsSecond = 1;
constexpr int kTargetHoldsFirst = 2;
constexpr int kMixed = 3;
constexpr int kLastSourcesEqual = 4;

void PrintWarning(Screen& out, std::string_view text) {
  PutWarning(out, text);
  EndLineAndEmptyLine(out);
}

void PrintWarnings(RunState& state) {
  switch (state.TwoPatchState) {
    case kLastSourcesEqual:
      PrintWarning(state.Out, "Some sources from two patches are equal");
      break;
    case kNothingCompared:
      Fail(state, "ASSERT");
    case kMixed:
      PrintWarning(state.Out, "Target is different for both patches");
      break;
    default:
      break;
  }
}

void PrintOffer(Screen& out, Color color, std::string_view patch) {
  out.Paint(LightGreen, "=== Press ENTER to commit ");
  out.Paint(color, patch);
  out.Paint(LightGreen, " patch! ===");
  out.NewLines(1);
  out.EndLine();
}

void PrintAnnouncement(RunState& state) {
  Screen& out = state.Out;
  switch (state.TwoPatchState) {
    case kTargetHoldsSecond:
      PrintOffer(out, LightCyan, "the first");
      break;
    case kTargetHoldsFirst:
      PrintOffer(out, Yellow, "the second");
      break;
    default:
      out.Paint(Yellow, "=== Type \"1\" or \"2\" to select only one patch ===");
      out.NewLines(1);
      out.EndLine();
      break;
  }
}

bool IsOffer(int twoPatchState) {
  return twoPatchState == kTargetHoldsSecond || twoPatchState == kTargetHoldsFirst;
}

// The answer that a line read (or the batch request) gives. A target that holds one patch
// completely is given the other, whatever the line; otherwise the quote and asterisk rules apply.
std::string AnswerOf(const RunState& state, std::string line) {
  if (state.TwoPatchState == kTargetHoldsSecond) return "1";
  if (state.TwoPatchState == kTargetHoldsFirst) return "2";
  return NormalizeAnswer(std::move(line));
}

// Leaves in every entry only the chosen patch's source stream, in Stream.
void KeepChosenPatch(RunState& state, bool second) {
  for (files& entry : state) {
    if (!entry.Stream2) continue;
    if (second) {
      entry.Stream = std::move(entry.Stream2);
    }
    entry.Stream2.reset();
  }
}

}  // namespace

void SelectPatch(RunState& state) {
  PrintWarnings(state);
  PrintAnnouncement(state);
  for (;;) {
    // The end of the input answers nothing (the prompt ends the run there); a last line
    // without a line end is still an answer and is refused as such first.
    const std::string line = ReadPromptAnswer(state);
    // The offer of one patch asks for ENTER: "n" or "no" declines it.
    if (!state.Batch() && IsOffer(state.TwoPatchState) && IsDecline(line)) Cancel(state);
    state.Answer = AnswerOf(state, line);
    if (state.Answer == "1" || state.Answer == "2") break;
    if (state.Batch()) Fail(state, "Wrong batch input, exiting!");
    PrintWrongInput(state.Out, state.Answer);
  }
  KeepChosenPatch(state, state.Answer == "2");
}

}  // namespace patcher
