#pragma once
// Two-patch mode: which of the two patches is committed.

#include <string>
#include <variant>

#include "patcher/outcomes.h"
#include "patcher/steps/check.h"
#include "patcher/steps/dialogue.h"

namespace patcher {

// Why the user chooses between the two patches, said before the choice.
enum class SelectionWarning {
  kSomeSourcesEqual,      // the last sources compared are equal in both patches
  kTargetDiffersForBoth,  // the target holds neither patch completely
};

// What the choice tells as it goes; SelectionTranscript puts it into words.
namespace selection {
struct Warned {
  SelectionWarning Warning;
};
// The target holds the other patch completely: ENTER commits `Patch` (1 or 2).
struct Offered {
  int Patch;
};
// Neither patch is held completely: the user types "1" or "2".
struct AskedToChoose {};
// `Answer` is neither; the prompt asks again.
struct WrongInput {
  std::string Answer;
};
struct Chosen {
  int Patch;
};
}  // namespace selection

using SelectionEvent = std::variant<selection::Warned, selection::Offered, selection::AskedToChoose,
                                    selection::WrongInput, selection::Chosen>;

// Picks one of the two patches; only its sources stay held. Returns the chosen patch, 1 or 2.
Step<int> SelectPatch(RunContext& run, const CheckResult& check, HeldSources& held,
                      const Tell<SelectionEvent>& tell, const Answers& answers);

// The choice between two patches in words: the warning, the offer or the question, the prompt
// and the complaint about a wrong answer.
class SelectionTranscript {
 public:
  explicit SelectionTranscript(RunContext& run) : run_(&run) {}

  void operator()(const SelectionEvent& event) const;
  // The ">> " prompt and one answer.
  Step<std::string> Answer() const;

 private:
  RunContext* run_;
};

// The choice in these words, with the answers of their prompt.
Step<int> SelectPatch(RunContext& run, const CheckResult& check, HeldSources& held,
                      const SelectionTranscript& words);

}  // namespace patcher
