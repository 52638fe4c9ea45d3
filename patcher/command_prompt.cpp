// The command prompt: which backups exist, what a commit would do, and one validated command.

#include "patcher/command_prompt.h"

#include <string>

#include "patcher/dialogue.h"
#include "patcher/exits.h"
#include "patcher/steps.h"

namespace patcher {

namespace {

bool IsDigit(char c) {
  return c >= '0' && c <= '9';
}

// A backup place in "+XY": a digit names a backup, "-" the source files (-1).
bool ParseBackupPlace(char c, int& number) {
  if (c == '-') {
    number = -1;
    return true;
  }
  if (!IsDigit(c)) return false;
  number = c - '0';
  return true;
}

int CountBackups(const std::array<bool, 10>& backupPresent) {
  int count = 0;
  for (bool present : backupPresent) count += present ? 1 : 0;
  return count;
}

Command Rejected() {
  return Command{};
}

Command BackupNotFound(int number) {
  Command command;
  command.Kind = CommandKind::kBackupNotFound;
  command.Number = number;
  return command;
}

Command HandOver(int selectedBackup, bool restoreRequested) {
  Command command;
  command.Kind = CommandKind::kHandOver;
  command.SelectedBackup = selectedBackup;
  command.RestoreRequested = restoreRequested;
  return command;
}

// "+X" and "+XY".
Command ClassifyBackupCommand(std::string_view answer, const std::array<bool, 10>& backupPresent) {
  if (answer.size() > 3) return Rejected();
  Command command;
  if (answer.size() == 2) {
    if (!IsDigit(answer[1])) return Rejected();
    command.Kind = CommandKind::kTest;
    command.From = answer[1] - '0';
  } else {
    if (!ParseBackupPlace(answer[1], command.From) || !ParseBackupPlace(answer[2], command.To) ||
        command.From == command.To) {
      return Rejected();
    }
    command.Kind = CommandKind::kCopy;
  }
  // The source files always exist; the destination of a copy is created when missing.
  if (command.From >= 0 && !backupPresent[static_cast<std::size_t>(command.From)]) {
    return BackupNotFound(command.From);
  }
  return command;
}

}  // namespace

std::string NormalizeAnswer(std::string answer) {
  if (!answer.empty() && answer.front() == '"') answer.erase(0, 1);
  if (!answer.empty() && answer.back() == '"') answer.pop_back();
  if (answer == "*") answer.clear();
  return answer;
}

Command ClassifyCommand(std::string_view answer, const std::array<bool, 10>& backupPresent) {
  if (answer == "--") {
    Command command;
    command.Kind =
        CountBackups(backupPresent) < 1 ? CommandKind::kNoBackupsToDelete : CommandKind::kDeleteAll;
    return command;
  }
  if (answer.size() >= 2 && answer[0] == '+') return ClassifyBackupCommand(answer, backupPresent);
  if (answer.size() > 2) return Rejected();
  if (answer.empty()) return HandOver(0, false);
  if (answer[0] == '-') {
    if (answer.size() < 2 || !IsDigit(answer[1])) return Rejected();
    const int number = answer[1] - '0';
    return HandOver(number == 0 ? -1 : number, false);  // "-0" asks for the rebuild
  }
  if (answer.size() == 2 || !IsDigit(answer[0])) return Rejected();
  const int number = answer[0] - '0';
  if (!backupPresent[static_cast<std::size_t>(number)]) return BackupNotFound(number);
  return HandOver(number, true);
}

namespace {

// Found backups: 2 ("0","3")  /  No previous backups found
void PrintBackupsLine(RunState& state) {
  Screen& out = state.Out;
  state.BackupCount = CountBackups(state.BackupPresent);
  if (state.BackupCount > 0) {
    std::string list = std::to_string(state.BackupCount) + " (";
    const char* separator = "";
    for (int number = 0; number < 10; ++number) {
      if (!state.BackupPresent[static_cast<std::size_t>(number)]) continue;
      list += separator;
      list += '"';
      list += std::to_string(number);
      list += '"';
      separator = ",";
    }
    list += ")";
    out.Paint(LightCyan, "Found backups: ");
    out.Paint(White, list);
  } else {
    out.Paint(Yellow, "No previous backups found");
  }
  out.EndLine();
  out.EndLine();
}

void PrintHelpLine(Screen& out, std::string_view text) {
  out.SetColor(White);
  out.Indent(1);
  out.Put(text);
  out.EndLine();
}

void PrintNothingToDoHelp(RunState& state) {
  Screen& out = state.Out;
  out.Paint(LightMagenta, "=== No changes to be made, press ENTER to exit ===");
  EndLineAndEmptyLine(out);
  if (state.BackupCount < 1) return;
  PrintHelpLine(out, "You can type \"0\", \"1\", \"2\" ... , \"9\" to restore an existing backup");
  PrintHelpLine(out, "To copy one backup to another, use the following syntax:");
  PrintHelpLine(out, "Type \"+XY\" to copy from X to Y; use \"-\" to refer the source patch files");
  PrintHelpLine(out,
                "For example \"+01\", \"+58\", \"+-3\", \"+6-\"; type \"+X\" to test memory for X");
}

void PrintForcedHelp(RunState& state) {
  Screen& out = state.Out;
  out.Paint(LightGreen, "=== Press ENTER to commit ");
  out.Paint(Yellow, "the forced patch");
  out.Paint(LightGreen, " (bytes: " + std::to_string(state.ChangeBytes) + ") ===");
  EndLineAndEmptyLine(out);
  PrintHelpLine(out, "There would be no backups in this mode!");
}

void PrintCommitHelp(RunState& state) {
  Screen& out = state.Out;
  out.Paint(LightGreen, "=== Press ENTER to commit the patch (bytes: " +
                            std::to_string(state.ChangeBytes) + ") with auto backup 0 ===");
  EndLineAndEmptyLine(out);
  PrintHelpLine(out, "To set a new name for the backup: type any of \"-1\", \"-2\" , ... , \"-9\"");
  if (state.BackupCount > 0) {
    PrintHelpLine(out,
                  "Also you can type \"0\" \"1\" , \"2\" ... , \"9\" to restore from other backup");
    PrintHelpLine(out,
                  "Type \"--\" to delete all backups and exit; also you can manage with \"+\"");
  }
  PrintHelpLine(out, "If you need to refresh the patch from an actual data, type \"-0\"");
}

void PrintHelpLines(RunState& state) {
  if (state.ForcedMode) {
    if (state.NoChanges) {
      // The commit must not read as "nothing to do": equal sources are written again.
      state.NoChanges = false;
      Screen& out = state.Out;
      out.SetColor(LightMagenta);
      out.Indent(2);
      out.Put("No changes to be made, proceed?");
      EndLineAndEmptyLine(out);
    }
    PrintForcedHelp(state);
  } else if (state.NoChanges) {
    PrintNothingToDoHelp(state);
  } else {
    PrintCommitHelp(state);
  }
}

// One attempt up to the classification: the complaint about the previous answer, the prompt,
// the answer itself.
void ReadAnswer(RunState& state) {
  Screen& out = state.Out;
  if (!state.Answer.empty()) {
    if (state.Batch()) Fail(state, "Wrong batch input, exiting!");
    PrintWrongInput(out, state.Answer);
  }
  state.Answer = ReadPromptAnswer(state);
  if (state.ForcedMode) {
    // Any answer commits the forced patch, except one that declines it.
    if (!state.Batch() && IsDecline(state.Answer)) Cancel(state);
    state.Answer.clear();
  }
  state.Answer = NormalizeAnswer(std::move(state.Answer));
}

// "Backup not found" and "No backups to delete": the batch run stops, the user may try again.
void RefuseCommand(RunState& state, const std::string& batchMessage,
                   const std::string& interactiveMessage) {
  if (state.Batch()) Fail(state, batchMessage);
  Screen& out = state.Out;
  out.Paint(LightMagenta, interactiveMessage);
  EndLineAndEmptyLine(out);
  state.Answer.clear();
}

}  // namespace

PromptOutcome RunCommandPrompt(RunState& state) {
  state.Answer.clear();
  if (state.ForcedMode) {
    state.BackupCount = 0;
  } else {
    PrintBackupsLine(state);
  }
  if (!state.SecondPatchFile.empty()) {
    // The chosen patch is committed with backup 0; no command is read.
    state.NoChanges = false;
    state.SelectedBackup = 0;
    state.RestoreRequested = false;
    return PromptOutcome::kCarryOut;
  }
  PrintHelpLines(state);
  for (;;) {
    ReadAnswer(state);
    const Command command = ClassifyCommand(state.Answer, state.BackupPresent);
    switch (command.Kind) {
      case CommandKind::kRejected:
        break;  // the next attempt complains about Answer
      case CommandKind::kBackupNotFound: {
        const std::string number = std::to_string(command.Number);
        RefuseCommand(state, "Backup not found: " + number + ", exiting.",
                      "Backup not found: " + number + ", try again!");
        break;
      }
      case CommandKind::kNoBackupsToDelete:
        RefuseCommand(state, "No backups to delete, exiting.", "No backups to delete, try again!");
        break;
      case CommandKind::kDeleteAll:
        DeleteAllBackups(state);
      case CommandKind::kTest:
        state.Out.EndLine();
        TestBackup(state, command.From);
        return PromptOutcome::kRescan;
      case CommandKind::kCopy:
        state.Out.EndLine();
        CopyBackup(state, command.From, command.To);
        return PromptOutcome::kRescan;
      case CommandKind::kHandOver:
        state.SelectedBackup = command.SelectedBackup;
        state.RestoreRequested = command.RestoreRequested;
        return PromptOutcome::kCarryOut;
    }
  }
}

}  // namespace patcher
