#include "patcher/selection_transcript.h"

#include <string_view>

#include "patcher/dialogue.h"

namespace patcher {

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
