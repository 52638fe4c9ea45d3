#include "patcher/prompt_transcript.h"

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "patcher/dialogue.h"

namespace patcher {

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

Step<std::string> PromptTranscript::Answer() {
  return ReadPromptAnswer(run_);
}

void PromptTranscript::WrongInput(const std::string& answer) {
  PrintWrongInput(run_.Out, answer);
}

void PromptTranscript::BackupsFound(const std::array<bool, 10>& backupPresent) {
  Screen& out = run_.Out;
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

void PromptTranscript::Help(const PromptHelp& help) {
  Screen& out = run_.Out;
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

void PromptTranscript::Refused(const Command& command) {
  for (const RefusalWords& words : kRefusalWords) {
    if (words.Refusal != command.Refusal) continue;
    std::string refusal(words.Text);
    if (words.NamesBackup) refusal += std::to_string(command.From);
    run_.Out.Paint(LightMagenta, refusal + ", try again!");
    EndLineAndEmptyLine(run_.Out);
  }
}

// An empty line sets the command's lines apart from the prompt's answer.
void PromptTranscript::BackupCommandBegins() {
  run_.Out.EndLine();
}

}  // namespace patcher
