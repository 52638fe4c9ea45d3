#pragma once
// Two-patch mode: which of the two patches is committed.

#include <string>

#include "patcher/outcomes.h"
#include "patcher/steps/check.h"
#include "patcher/steps/dialogue.h"

namespace patcher {

// Why the user chooses between the two patches, said before the choice.
enum class SelectionWarning {
  kSomeSourcesEqual,      // the last sources compared are equal in both patches
  kTargetDiffersForBoth,  // the target holds neither patch completely
};

// What the choice tells as it goes; the transcript front puts it into words. Answers come as
// AnswerReport's.
class SelectionReport : public AnswerReport {
 public:
  virtual void Warned(SelectionWarning warning) = 0;
  // The target holds the other patch completely: ENTER commits `patch` (1 or 2).
  virtual void Offered(int patch) = 0;
  // Neither patch is held completely: the user types "1" or "2".
  virtual void AskedToChoose() = 0;
  virtual void Chosen(int patch) = 0;
};

// Picks one of the two patches; only its sources stay held. Returns the chosen patch, 1 or 2.
Step<int> SelectPatch(RunContext& run, const CheckResult& check, HeldSources& held,
                      SelectionReport& report);

// The choice between two patches in words: the warning, the offer or the question, the prompt
// and the complaint about a wrong answer.
class SelectionTranscript : public SelectionReport {
 public:
  explicit SelectionTranscript(RunContext& run) : run_(run) {}

  Step<std::string> Answer() override;
  void WrongInput(const std::string& answer) override;
  void Warned(SelectionWarning warning) override;
  void Offered(int patch) override;
  void AskedToChoose() override;
  void Chosen(int patch) override;

 private:
  RunContext& run_;
};

}  // namespace patcher
