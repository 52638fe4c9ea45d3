#pragma once
// The prompt's commands, one table: each row holds a command's grammar, its help lines and what
// it does. The dialogue around them lives in prompt.cpp, its words in the same
// file.

#include <array>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "patcher/outcomes.h"
#include "patcher/steps/backups.h"
#include "patcher/steps/check.h"
#include "patcher/steps/commit.h"
#include "patcher/steps/dialogue.h"

namespace patcher {

// Why a command that the grammar takes cannot run now.
enum class CommandRefusal {
  kNone,
  kBackupNotFound,     // backup From is not complete
  kNoBackupsToDelete,  // "--" with no backup
};

// What an answer asks for.
struct Command {
  std::string_view Name;  // the row of kPromptCommands that took the answer; empty: "Wrong input"
  int From = 0;           // the backup the command names first (or kSourceFiles)
  int To = 0;             // a copy's destination
  CommandRefusal Refusal = CommandRefusal::kNone;
  bool operator==(const Command&) const = default;
};

// The help screens that the prompt shows before it asks.
enum class HelpScreen {
  kCommit,                // some source differs: ENTER commits
  kNothingToDo,           // every source is equal: ENTER ends the run
  kForced,                // forced mode: any answer but "n" writes every source, without backups
  kForcedNothingDiffers,  // the same, though no source differs: the help asks whether to go on
};

// The screen that the prompt shows, with the values that it names.
struct PromptHelp {
  HelpScreen Screen = HelpScreen::kCommit;
  std::int64_t ChangeBytes = 0;  // the bytes that a commit writes
  bool BackupsFound = false;     // some backup number is complete: the backup commands are shown
  bool operator==(const PromptHelp&) const = default;
};

// What the prompt tells before and while it asks; PromptTranscript puts it into words.
namespace prompt {
// The backup numbers that are complete for every source (none, possibly).
struct BackupsFound {
  std::array<bool, 10> Present;
};
struct Help {
  PromptHelp Screen;
};
// `Answer` is no command; the prompt asks again.
struct WrongInput {
  std::string Answer;
};
// The command cannot run now (its number is Command.From); the prompt asks again.
struct Refused {
  Command Refused;
};
// A backup test or copy begins, after the answer that asked for it.
struct BackupCommandBegins {};
}  // namespace prompt

using PromptEvent = std::variant<prompt::BackupsFound, prompt::Help, prompt::WrongInput,
                                 prompt::Refused, prompt::BackupCommandBegins>;

struct HelpLine {
  HelpScreen Screen;
  int Place;          // the screen's lines are printed by place, rows of the same place in order
  bool NeedsBackups;  // printed only when some backup number is complete
  std::string_view Text;
};

// A line of the usage text ("--help"): the answer's form and what it does.
struct UsageLine {
  std::string_view Form;  // "ENTER", "-N", ...
  std::string_view Text;
};

// What a command works on: the job, what the check found and holds, the report of the backup
// commands, and where the prompt tells its events and gets its answers.
struct PromptScope {
  const PatchJob& Job;
  const CheckResult& Check;
  HeldSources& Held;
  BackupReport& Backups;
  Tell<PromptEvent> Prompt;
  Answers Answer;
};

// What the prompt leads to: the command to carry out, or a check again after a backup test or
// copy.
using PromptAnswer = std::variant<CarryOutRequest, Rescan>;

struct PromptCommand {
  std::string_view Name;
  std::span<const UsageLine> Usage;
  // The command that `answer` (normalised) names, when this row's grammar takes it. A command
  // that cannot run with these backups comes back with its Refusal.
  std::optional<Command> (*Match)(std::string_view answer,
                                  const std::array<bool, 10>& backupPresent);
  std::span<const HelpLine> Help;
  // Runs an accepted command: returns what the carrying out is to do, what to check again, or
  // the end of the run.
  Step<PromptAnswer> (*Run)(PromptScope& scope, const Command& command);
};

// Every command of the prompt, in the order of the usage text.
std::span<const PromptCommand> PromptCommands();

// Classifies a normalised answer by the table. backupPresent[N]: backup N exists for every
// source.
Command ClassifyCommand(std::string_view answer, const std::array<bool, 10>& backupPresent);

// The help lines of `screen`, from the table, by place.
std::vector<std::string_view> PromptHelpLines(HelpScreen screen, bool backupsFound);

// The usage text's lines about the prompt's commands, from the table, in its order.
std::vector<std::string> PromptUsageLines();

// Lists the backups, shows the help, reads and validates one command and runs it: returns what
// the carrying out is to do, what a test or copy asks to check again, or the end of the run.
Step<PromptAnswer> RunCommandPrompt(PromptScope scope);

// The command prompt in words: the backups found, the help screen, the prompt, and the
// complaints about an answer that cannot be taken.
class PromptTranscript {
 public:
  explicit PromptTranscript(RunContext& run) : run_(&run) {}

  void operator()(const PromptEvent& event) const;
  // The ">> " prompt and one answer.
  Step<std::string> Answer() const;

 private:
  void BackupsFound(const std::array<bool, 10>& backupPresent) const;
  void Help(const PromptHelp& help) const;
  void Refused(const Command& command) const;

  RunContext* run_;
};

}  // namespace patcher
