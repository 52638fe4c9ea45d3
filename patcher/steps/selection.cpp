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
Ending Ask(TwoPatchState state, const Tell<SelectionEvent>& tell) {
  switch (state) {
    case TwoPatchState::kNothingCompared:
      return Failed{Outcome::kNoPatchChosen};
    case TwoPatchState::kLastSourcesEqual:
      tell(selection::Warned{SelectionWarning::kSomeSourcesEqual});
      break;
    case TwoPatchState::kMixed:
      tell(selection::Warned{SelectionWarning::kTargetDiffersForBoth});
      break;
    case TwoPatchState::kTargetHoldsSecond:
    case TwoPatchState::kTargetHoldsFirst:
      tell(selection::Offered{OfferedPatch(state)});
      return {};
  }
  tell(selection::AskedToChoose{});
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
                      const Tell<SelectionEvent>& tell, const Answers& answers) {
  const int offered = OfferedPatch(check.TwoPatch);
  if (Ending ending = Ask(check.TwoPatch, tell)) return ending;
  std::string answer;
  for (;;) {
    // The end of the input answers nothing (the prompt ends the run there); a last line
    // without a line end is still an answer and is refused as such first.
    Step<std::string> line = answers();
    if (line.Ended()) return line.End();
    // The offer of one patch asks for ENTER: "n" or "no" declines it, also as the batch request.
    if (offered != 0 && IsDecline(*line)) return Cancelled{};
    answer = AnswerOf(offered, *line);
    if (answer == "1" || answer == "2") break;
    if (run.Batch()) {
      return Failed{Outcome::kWrongBatchInput,
                    {},
                    "the batch answer " + Quoted(PrintableName(run.Options.BatchRequest)) +
                        " chooses no patch: \"1\" commits the first patch, \"2\" the second."};
    }
    tell(selection::WrongInput{answer});
  }
  const int chosen = answer == "2" ? 2 : 1;
  held.KeepPatch(chosen);
  tell(selection::Chosen{chosen});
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

Step<std::string> SelectionTranscript::Answer() const {
  return ReadPromptAnswer(*run_);
}

void SelectionTranscript::operator()(const SelectionEvent& event) const {
  Screen& out = run_->Out;
  std::visit(Cases{
                 [&](const selection::Warned& e) {
                   for (const WarningWords& words : kWarningWords) {
                     if (words.Warning != e.Warning) continue;
                     PutWarning(out, words.Text);
                     EndLineAndEmptyLine(out);
                   }
                 },
                 [&](const selection::Offered& e) {
                   for (const OfferWords& words : kOfferWords) {
                     if (words.Patch != e.Patch) continue;
                     out.Paint(LightGreen, "=== Press ENTER to commit ");
                     out.Paint(words.Colour, words.Text);
                     out.Paint(LightGreen, " patch! ===");
                     EndLineAndEmptyLine(out);
                   }
                 },
                 [&](const selection::AskedToChoose&) {
                   out.Paint(Yellow, "=== Type \"1\" or \"2\" to select only one patch ===");
                   EndLineAndEmptyLine(out);
                 },
                 [&](const selection::WrongInput& e) { PrintWrongInput(out, e.Answer); },
                 // The commit that follows names what it writes; the choice is not said again.
                 [&](const selection::Chosen&) {},
             },
             event);
}

Step<int> SelectPatch(RunContext& run, const CheckResult& check, HeldSources& held,
                      const SelectionTranscript& words) {
  return SelectPatch(run, check, held, words, [&] { return words.Answer(); });
}

}  // namespace patcher
