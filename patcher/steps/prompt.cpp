// The command prompt: which backups exist, what a commit would do, and one validated command.
// The commands themselves are the rows of kPromptCommands.
#include "patcher/steps/prompt.h"

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "patcher/steps/backups.h"
#include "patcher/steps/dialogue.h"

namespace patcher {

namespace {

bool IsDigit(char c) {
  return c >= '0' && c <= '9';
}

// A backup place in "+XY": a digit names a backup, "-" the source files.
bool ParseBackupPlace(char c, int& number) {
  if (c == '-') {
    number = kSourceFiles;
    return true;
  }
  if (!IsDigit(c)) return false;
  number = c - '0';
  return true;
}

bool Present(const std::array<bool, 10>& backupPresent, int number) {
  return backupPresent[static_cast<std::size_t>(number)];
}

Command Named(int from, int to = 0) {
  Command command;
  command.From = from;
  command.To = to;
  return command;
}

// The command, refused when backup `number` is not complete.
Command NeedingBackup(Command command, const std::array<bool, 10>& backupPresent, int number) {
  if (!Present(backupPresent, number)) command.Refusal = CommandRefusal::kBackupNotFound;
  return command;
}

// Grammar ------------------------------------------------------------------------------------

// ENTER commits with backup 0; "-1" to "-9" with that backup.
std::optional<Command> MatchCommit(std::string_view answer, const std::array<bool, 10>&) {
  if (answer.empty()) return Named(0);
  if (answer.size() == 2 && answer[0] == '-' && IsDigit(answer[1]) && answer[1] != '0') {
    return Named(answer[1] - '0');
  }
  return std::nullopt;
}

// "-0" rebuilds the sources from the target.
std::optional<Command> MatchRebuild(std::string_view answer, const std::array<bool, 10>&) {
  if (answer == "-0") return Named(kRebuild);
  return std::nullopt;
}

// "0" to "9" restore that backup.
std::optional<Command> MatchRestore(std::string_view answer,
                                    const std::array<bool, 10>& backupPresent) {
  if (answer.size() != 1 || !IsDigit(answer[0])) return std::nullopt;
  const int number = answer[0] - '0';
  return NeedingBackup(Named(number), backupPresent, number);
}

// "--" deletes every backup.
std::optional<Command> MatchDelete(std::string_view answer,
                                   const std::array<bool, 10>& backupPresent) {
  if (answer != "--") return std::nullopt;
  Command command;
  if (std::none_of(backupPresent.begin(), backupPresent.end(), [](bool p) { return p; })) {
    command.Refusal = CommandRefusal::kNoBackupsToDelete;
  }
  return command;
}

// "+XY" copies X to Y; "-" names the source files, which always exist. The destination of a copy
// is created when missing.
std::optional<Command> MatchCopy(std::string_view answer,
                                 const std::array<bool, 10>& backupPresent) {
  int from = 0;
  int to = 0;
  if (answer.size() != 3 || answer[0] != '+' || !ParseBackupPlace(answer[1], from) ||
      !ParseBackupPlace(answer[2], to) || from == to) {
    return std::nullopt;
  }
  if (from == kSourceFiles) return Named(from, to);
  return NeedingBackup(Named(from, to), backupPresent, from);
}

// "+X" tests backup X against the target.
std::optional<Command> MatchTest(std::string_view answer,
                                 const std::array<bool, 10>& backupPresent) {
  if (answer.size() != 2 || answer[0] != '+' || !IsDigit(answer[1])) return std::nullopt;
  const int number = answer[1] - '0';
  return NeedingBackup(Named(number), backupPresent, number);
}

// Handlers -----------------------------------------------------------------------------------

using PromptOutcome = Step<PromptAnswer>;

PromptOutcome HandOverCommit(PromptScope&, const Command& command) {
  return PromptAnswer(CarryOutRequest{command.From, false});
}

PromptOutcome HandOverRestore(PromptScope&, const Command& command) {
  return PromptAnswer(CarryOutRequest{command.From, true});
}

PromptOutcome HandOverRebuild(PromptScope&, const Command&) {
  return PromptAnswer(CarryOutRequest{kRebuild, false});
}

PromptOutcome RunDelete(PromptScope& scope, const Command&) {
  return DeleteAllBackups(scope.Job, scope.Held, scope.Backups);
}

// The check runs again over what the command changed, unless the command ended the run.
PromptOutcome CheckAgainUnlessEnded(const Step<Rescan>& done) {
  if (done.Ended()) return done.End();
  return PromptAnswer(*done);
}

PromptOutcome RunCopy(PromptScope& scope, const Command& command) {
  scope.Prompt(prompt::BackupCommandBegins{});
  return CheckAgainUnlessEnded(
      CopyBackup(scope.Job, scope.Held, scope.Check, command.From, command.To, scope.Backups));
}

PromptOutcome RunTest(PromptScope& scope, const Command& command) {
  scope.Prompt(prompt::BackupCommandBegins{});
  return CheckAgainUnlessEnded(TestBackup(scope.Job, command.From, scope.Backups));
}

// The table ----------------------------------------------------------------------------------

using enum HelpScreen;

constexpr UsageLine kCommitUsage[] = {
    {"ENTER", "commit the patch, keeping the target's bytes in backup 0"},
    {"-N", "commit the patch, keeping them in backup N (1 to 9)"},
};
constexpr HelpLine kCommitHelp[] = {
    {kCommit, 1, false,
     "To set a new name for the backup: type any of \"-1\", \"-2\" , ... , \"-9\""},
};

constexpr UsageLine kRestoreUsage[] = {{"N", "restore backup N (0 to 9) into the target"}};
constexpr HelpLine kRestoreHelp[] = {
    {kCommit, 2, true,
     "Also you can type \"0\" \"1\" , \"2\" ... , \"9\" to restore from other backup"},
    {kNothingToDo, 1, true,
     "You can type \"0\", \"1\", \"2\" ... , \"9\" to restore an existing backup"},
};

constexpr UsageLine kRebuildUsage[] = {{"-0", "rebuild the source files from the target"}};
constexpr HelpLine kRebuildHelp[] = {
    {kCommit, 4, false, "If you need to refresh the patch from an actual data, type \"-0\""},
};

constexpr UsageLine kTestUsage[] = {{"+N", "test backup N against the target"}};
constexpr HelpLine kTestHelp[] = {
    {kNothingToDo, 3, true,
     "For example \"+01\", \"+58\", \"+-3\", \"+6-\"; type \"+X\" to test memory for X"},
};

constexpr UsageLine kCopyUsage[] = {
    {"+NM", "copy backup N to backup M (\"-\" for N or M: the source files)"},
};
constexpr HelpLine kCopyHelp[] = {
    {kNothingToDo, 2, true, "To copy one backup to another, use the following syntax:"},
    {kNothingToDo, 2, true,
     "Type \"+XY\" to copy from X to Y; use \"-\" to refer the source patch files"},
};

constexpr UsageLine kDeleteUsage[] = {{"--", "delete all backups"}};
constexpr HelpLine kDeleteHelp[] = {
    {kCommit, 3, true,
     "Type \"--\" to delete all backups and exit; also you can manage with \"+\""},
};

const PromptCommand kPromptCommands[] = {
    {"commit", kCommitUsage, MatchCommit, kCommitHelp, HandOverCommit},
    {"restore", kRestoreUsage, MatchRestore, kRestoreHelp, HandOverRestore},
    {"rebuild", kRebuildUsage, MatchRebuild, kRebuildHelp, HandOverRebuild},
    {"test", kTestUsage, MatchTest, kTestHelp, RunTest},
    {"copy", kCopyUsage, MatchCopy, kCopyHelp, RunCopy},
    {"delete", kDeleteUsage, MatchDelete, kDeleteHelp, RunDelete},
};

// The usage text's column where the explanation of a form begins.
constexpr std::size_t kUsageColumn = 8;

const PromptCommand& RowOf(const Command& command) {
  return *std::find_if(std::begin(kPromptCommands), std::end(kPromptCommands),
                       [&](const PromptCommand& row) { return row.Name == command.Name; });
}

}  // namespace

std::span<const PromptCommand> PromptCommands() {
  return kPromptCommands;
}

Command ClassifyCommand(std::string_view answer, const std::array<bool, 10>& backupPresent) {
  for (const PromptCommand& row : kPromptCommands) {
    std::optional<Command> command = row.Match(answer, backupPresent);
    if (!command) continue;
    command->Name = row.Name;
    return *command;
  }
  return Command{};
}

std::vector<std::string_view> PromptHelpLines(HelpScreen screen, bool backupsFound) {
  std::vector<const HelpLine*> shown;
  for (const PromptCommand& row : kPromptCommands) {
    for (const HelpLine& line : row.Help) {
      if (line.Screen == screen && (backupsFound || !line.NeedsBackups)) shown.push_back(&line);
    }
  }
  std::stable_sort(shown.begin(), shown.end(),
                   [](const HelpLine* a, const HelpLine* b) { return a->Place < b->Place; });
  std::vector<std::string_view> lines;
  for (const HelpLine* line : shown) lines.push_back(line->Text);
  return lines;
}

std::vector<std::string> PromptUsageLines() {
  std::vector<std::string> lines;
  for (const PromptCommand& row : kPromptCommands) {
    for (const UsageLine& usage : row.Usage) {
      std::string line = "  " + std::string(usage.Form);
      line.resize(2 + std::max(kUsageColumn, usage.Form.size() + 1), ' ');
      lines.push_back(line + std::string(usage.Text));
    }
  }
  return lines;
}

namespace {

// The screen for what the check found: forced mode writes every source, whatever differs;
// otherwise ENTER commits, or ends the run where nothing differs.
PromptHelp HelpFor(const RunOptions& options, const CheckResult& check) {
  PromptHelp help;
  help.ChangeBytes = check.ChangeBytes;
  help.BackupsFound = check.BackupCount() > 0;
  if (options.ForcedMode) {
    help.Screen = check.NoChanges ? kForcedNothingDiffers : kForced;
  } else {
    help.Screen = check.NoChanges ? kNothingToDo : kCommit;
  }
  return help;
}

// Why a batch request was refused: the forms that the prompt takes, "*" standing for ENTER.
std::string BatchAnswersReason(const std::string& request) {
  std::vector<std::string> forms;
  for (const PromptCommand& row : kPromptCommands) {
    for (const UsageLine& usage : row.Usage) {
      forms.push_back(usage.Form == "ENTER" ? "\"*\" (ENTER)" : Quoted(std::string(usage.Form)));
    }
  }
  std::string answers;
  for (std::size_t index = 0; index < forms.size(); ++index) {
    if (index > 0) answers += index + 1 == forms.size() ? " and " : ", ";
    answers += forms[index];
  }
  return "the batch answer " + Quoted(PrintableName(request)) +
         " is no command that the prompt takes; those are " + answers +
         " (\"Tavrolinde --help\" explains each).";
}

// One attempt up to the classification: the complaint about the previous answer (`rejected`,
// when not empty), the prompt, the answer itself, normalised.
Step<std::string> ReadAnswer(RunContext& run, const PromptScope& scope,
                             const std::string& rejected) {
  if (!rejected.empty()) {
    if (run.Batch()) {
      return Failed{Outcome::kWrongBatchInput, {}, BatchAnswersReason(rejected)};
    }
    scope.Prompt(prompt::WrongInput{rejected});
  }
  Step<std::string> answer = scope.Answer();
  if (answer.Ended()) return answer;
  if (run.Options.ForcedMode) {
    // Any answer commits the forced patch, except one that declines it, typed or given as the
    // batch request.
    if (IsDecline(*answer)) return Cancelled{};
    answer->clear();
  }
  return NormalizeAnswer(std::move(*answer));
}

// A missing backup or nothing to delete: the batch run stops, the user may try again.
Ending RefuseCommand(RunContext& run, const PromptScope& scope, const Command& command) {
  if (!run.Batch()) {
    scope.Prompt(prompt::Refused{command});
    return {};
  }
  if (command.Refusal == CommandRefusal::kNoBackupsToDelete) {
    return Failed{Outcome::kNoBackupsToDeleteInBatch};
  }
  return Failed{Outcome::kBackupNotFoundInBatch, {std::to_string(command.From)}};
}

}  // namespace

Step<PromptAnswer> RunCommandPrompt(PromptScope scope) {
  RunContext& run = scope.Job.Run;
  const CheckResult& check = scope.Check;
  if (!run.Options.ForcedMode) scope.Prompt(prompt::BackupsFound{check.BackupPresent});
  // The chosen one of two patches is committed with backup 0; no command is read.
  if (run.Options.TwoPatches()) return PromptAnswer(CarryOutRequest{0, false});
  scope.Prompt(prompt::Help{HelpFor(run.Options, check)});
  std::string rejected;
  for (;;) {
    const Step<std::string> answer = ReadAnswer(run, scope, rejected);
    if (answer.Ended()) return answer.End();
    const Command command = ClassifyCommand(*answer, check.BackupPresent);
    rejected.clear();
    if (command.Name.empty()) {
      rejected = *answer;  // complained about before the next prompt
    } else if (command.Refusal != CommandRefusal::kNone) {
      if (Ending ending = RefuseCommand(run, scope, command)) return ending;
    } else {
      return RowOf(command).Run(scope, command);
    }
  }
}

namespace {

struct RefusalWords {
  CommandRefusal Refusal;
  std::string_view Text;
  bool NamesBackup;  // the backup's number follows
};

constexpr RefusalWords kRefusalWords[] = {
    {CommandRefusal::kBackupNotFound, "Backup not found: ", true},
    {CommandRefusal::kNoBackupsToDelete, "No backups to delete", false},
};

// 2 ("0","3")
std::string BackupList(const std::array<bool, 10>& backupPresent, std::ptrdiff_t count) {
  std::string list = std::to_string(count) + " (";
  const char* separator = "";
  for (int number = 0; number < 10; ++number) {
    if (!backupPresent[static_cast<std::size_t>(number)]) continue;
    list += separator;
    list += '"' + std::to_string(number) + '"';
    separator = ",";
  }
  return list + ")";
}

void PutHelpLine(Screen& out, std::string_view text) {
  out.SetColor(White);
  out.Indent(1);
  out.Put(text);
  out.EndLine();
}

void PutCommitHeadline(Screen& out, std::int64_t changeBytes) {
  out.Paint(LightGreen, "=== Press ENTER to commit the patch (bytes: " +
                            std::to_string(changeBytes) + ") with auto backup 0 ===");
  EndLineAndEmptyLine(out);
}

void PutNothingToDoHeadline(Screen& out) {
  out.Paint(LightMagenta, "=== No changes to be made, press ENTER to exit ===");
  EndLineAndEmptyLine(out);
}

// Forced mode has no commands besides ENTER: one line says what it leaves out.
void PutForcedHeadline(Screen& out, std::int64_t changeBytes) {
  out.Paint(LightGreen, "=== Press ENTER to commit ");
  out.Paint(Yellow, "the forced patch");
  out.Paint(LightGreen, " (bytes: " + std::to_string(changeBytes) + ") ===");
  EndLineAndEmptyLine(out);
  PutHelpLine(out, "There would be no backups in this mode!");
}

// Equal sources are written again in forced mode: the question comes before its headline.
void PutForcedNothingDiffersHeadline(Screen& out, std::int64_t changeBytes) {
  out.SetColor(LightMagenta);
  out.Indent(2);
  out.Put("No changes to be made, proceed?");
  EndLineAndEmptyLine(out);
  PutForcedHeadline(out, changeBytes);
}

}  // namespace

Step<std::string> PromptTranscript::Answer() const {
  return ReadPromptAnswer(*run_);
}

void PromptTranscript::operator()(const PromptEvent& event) const {
  std::visit(Cases{
                 [&](const prompt::BackupsFound& e) { BackupsFound(e.Present); },
                 [&](const prompt::Help& e) { Help(e.Screen); },
                 [&](const prompt::WrongInput& e) { PrintWrongInput(run_->Out, e.Answer); },
                 [&](const prompt::Refused& e) { Refused(e.Refused); },
                 // An empty line sets the command's lines apart from the prompt's answer.
                 [&](const prompt::BackupCommandBegins&) { run_->Out.EndLine(); },
             },
             event);
}

void PromptTranscript::BackupsFound(const std::array<bool, 10>& backupPresent) const {
  Screen& out = run_->Out;
  const std::ptrdiff_t count = std::count(backupPresent.begin(), backupPresent.end(), true);
  if (count == 0) {
    out.Paint(Yellow, "No previous backups found");
  } else {
    out.Paint(LightCyan, "Found backups: ");
    out.Paint(White, BackupList(backupPresent, count));
  }
  out.EndLine();
  out.EndLine();
}

void PromptTranscript::Help(const PromptHelp& help) const {
  Screen& out = run_->Out;
  switch (help.Screen) {
    case HelpScreen::kCommit:
      PutCommitHeadline(out, help.ChangeBytes);
      break;
    case HelpScreen::kNothingToDo:
      PutNothingToDoHeadline(out);
      break;
    case HelpScreen::kForced:
      PutForcedHeadline(out, help.ChangeBytes);
      break;
    case HelpScreen::kForcedNothingDiffers:
      PutForcedNothingDiffersHeadline(out, help.ChangeBytes);
      break;
  }
  for (std::string_view line : PromptHelpLines(help.Screen, help.BackupsFound)) {
    PutHelpLine(out, line);
  }
}

void PromptTranscript::Refused(const Command& command) const {
  for (const RefusalWords& words : kRefusalWords) {
    if (words.Refusal != command.Refusal) continue;
    std::string refusal(words.Text);
    if (words.NamesBackup) refusal += std::to_string(command.From);
    run_->Out.Paint(LightMagenta, refusal + ", try again!");
    EndLineAndEmptyLine(run_->Out);
  }
}

}  // namespace patcher
