// The words of the command prompt: the backups line, every help screen with and without backups,
// the refusals, and the empty line before a backup command.

#include <gtest/gtest.h>

#include <array>
#include <initializer_list>
#include <string>

#include "patcher/steps/prompt.h"
#include "tests/unit/patcher_transcript.h"
#include "tests/unit/tagging_console.h"

namespace {

using namespace transcript;
using patcher::CommandRefusal;
using patcher::HelpScreen;
using patcher::PromptTranscript;
using testing_support::TaggingConsole;

std::array<bool, 10> Present(std::initializer_list<int> numbers) {
  std::array<bool, 10> present{};
  for (int number : numbers) present[static_cast<std::size_t>(number)] = true;
  return present;
}

TEST(PromptTranscript, TheBackupsLineCountsAndNamesEachBackup) {
  const struct {
    std::array<bool, 10> Present;
    std::string Line;
  } cases[] = {
      {Present({}), kNoBackupsLine},
      {Present({0, 3}), kBackups0And3Line},
      {Present({9}), "{LightCyan}Found backups: {White}1 (\"9\")\n{Default}\n{Default}"},
      {Present({0, 1, 2, 3, 4, 5, 6, 7, 8, 9}),
       "{LightCyan}Found backups: {White}10 (\"0\",\"1\",\"2\",\"3\",\"4\",\"5\",\"6\",\"7\","
       "\"8\",\"9\")\n{Default}\n{Default}"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.Line);
    TaggingConsole console;
    patcher::RunContext run(console);
    const PromptTranscript words(run);
    words(patcher::prompt::BackupsFound{c.Present});
    EXPECT_EQ(console.Tagged(), c.Line);
  }
}

// The help screens of a patch of 12 bytes: the backup commands only where backups are found.
TEST(PromptTranscript, EveryHelpScreenWithAndWithoutBackups) {
  const std::string kForcedNothingDiffers =
      "{LightMagenta}\t\tNo changes to be made, proceed?\n\n{Default}" + kForcedHelp;
  const struct {
    HelpScreen Screen;
    bool BackupsFound;
    std::string Lines;
  } cases[] = {
      {HelpScreen::kCommit, false, kCommitHelp},
      {HelpScreen::kCommit, true, kCommitHelpWithBackups},
      {HelpScreen::kNothingToDo, false, kNothingHelp},
      {HelpScreen::kNothingToDo, true, kNothingHelpWithBackups},
      {HelpScreen::kForced, false, kForcedHelp},
      {HelpScreen::kForced, true, kForcedHelp},
      {HelpScreen::kForcedNothingDiffers, false, kForcedNothingDiffers},
      {HelpScreen::kForcedNothingDiffers, true, kForcedNothingDiffers},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(static_cast<int>(c.Screen) * 2 + (c.BackupsFound ? 1 : 0));
    TaggingConsole console;
    patcher::RunContext run(console);
    const PromptTranscript words(run);
    words(patcher::prompt::Help{{c.Screen, 12, c.BackupsFound}});
    EXPECT_EQ(console.Tagged(), c.Lines);
  }
}

TEST(PromptTranscript, RefusalsNameTheBackupAndAskToTryAgain) {
  const struct {
    CommandRefusal Refusal;
    int From;
    std::string Line;
  } cases[] = {
      {CommandRefusal::kBackupNotFound, 7, "Backup not found: 7, try again!"},
      {CommandRefusal::kBackupNotFound, 0, "Backup not found: 0, try again!"},
      {CommandRefusal::kNoBackupsToDelete, 0, "No backups to delete, try again!"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.Line);
    TaggingConsole console;
    patcher::RunContext run(console);
    patcher::Command command;
    command.Name = "restore";
    command.From = c.From;
    command.Refusal = c.Refusal;
    const PromptTranscript words(run);
    words(patcher::prompt::Refused{command});
    EXPECT_EQ(console.Tagged(), "{LightMagenta}" + c.Line + "\n\n{Default}");
  }
}

TEST(PromptTranscript, WrongInputAndTheLineBeforeABackupCommand) {
  TaggingConsole console;
  patcher::RunContext run(console);
  PromptTranscript words(run);
  words(patcher::prompt::WrongInput{"**"});
  words(patcher::prompt::BackupCommandBegins{});
  EXPECT_EQ(console.Tagged(), WrongInput("**") + "\n{Default}");
}

}  // namespace
