#pragma once
// The choice between two patches in words: the warning, the offer or the question, the prompt
// and the complaint about a wrong answer.

#include <string>

#include "patcher/two_patch_selection.h"

namespace patcher {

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
