#pragma once
// The command prompt in words: the backups found, the help screen, the prompt, and the
// complaints about an answer that cannot be taken.

#include <array>
#include <string>

#include "patcher/command_prompt.h"

namespace patcher {

class PromptTranscript : public PromptReport {
 public:
  explicit PromptTranscript(RunContext& run) : run_(run) {}

  Step<std::string> Answer() override;
  void WrongInput(const std::string& answer) override;
  void BackupsFound(const std::array<bool, 10>& backupPresent) override;
  void Help(const PromptHelp& help) override;
  void Refused(const Command& command) override;
  void BackupCommandBegins() override;

 private:
  RunContext& run_;
};

}  // namespace patcher
