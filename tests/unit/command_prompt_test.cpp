// The command prompt: the grammar as a table, and the dialogue around it (backups line, help
// lines, attempts, batch answers and hand-over values).

#include "patcher/command_prompt.h"

#include <gtest/gtest.h>

#include <array>
#include <initializer_list>
#include <string>
#include <vector>

#include "patcher/exits.h"
#include "patcher/steps.h"
#include "tests/unit/tagging_console.h"

namespace {

using patcher::ClassifyCommand;
using patcher::Command;
using patcher::CommandKind;
using patcher::NormalizeAnswer;
using patcher::PromptOutcome;
using patcher::RunState;
using testing_support::TaggingConsole;

std::array<bool, 10> Present(std::initializer_list<int> numbers) {
  std::array<bool, 10> present{};
  for (int number : numbers) present[static_cast<std::size_t>(number)] = true;
  return present;
}

Command HandOver(int selected, bool restore) {
  Command command;
  command.Kind = CommandKind::kHandOver;
  command.SelectedBackup = selected;
  command.RestoreRequested = restore;
  return command;
}
Command Test(int from) {
  Command command;
  command.Kind = CommandKind::kTest;
  command.From = from;
  return command;
}
Command Copy(int from, int to) {
  Command command;
  command.Kind = CommandKind::kCopy;
  command.From = from;
  command.To = to;
  return command;
}
Command NotFound(int number) {
  Command command;
  command.Kind = CommandKind::kBackupNotFound;
  command.Number = number;
  return command;
}
Command Of(CommandKind kind) {
  Command command;
  command.Kind = kind;
  return command;
}

// ---------------------------------------------------------------------------------------------
// The grammar

struct GrammarCase {
  std::string answer;  // after normalisation
  std::array<bool, 10> present;
  Command expected;
};

class Grammar : public ::testing::TestWithParam<GrammarCase> {};

TEST_P(Grammar, ClassifiesTheAnswer) {
  const GrammarCase& test = GetParam();
  EXPECT_EQ(ClassifyCommand(test.answer, test.present), test.expected) << '"' << test.answer << '"';
}

const auto kBackups0And3 = Present({0, 3});
const auto kNoBackups = Present({});

// Accepted forms that hand a commit, restore or rebuild over.
const std::vector<GrammarCase> kHandOvers = {
    {"", kNoBackups, HandOver(0, false)},
    {"-1", kNoBackups, HandOver(1, false)},
    {"-5", kNoBackups, HandOver(5, false)},  // whether or not present
    {"-9", kBackups0And3, HandOver(9, false)},
    {"-0", kNoBackups, HandOver(-1, false)},  // the rebuild
    {"0", kBackups0And3, HandOver(0, true)},
    {"3", kBackups0And3, HandOver(3, true)},
};

// Accepted forms that run a backup command.
const std::vector<GrammarCase> kBackupCommands = {
    {"--", kBackups0And3, Of(CommandKind::kDeleteAll)},
    {"+0", kBackups0And3, Test(0)},
    {"+03", kBackups0And3, Copy(0, 3)},
    {"+37", kBackups0And3, Copy(3, 7)},
    {"+-3", kNoBackups, Copy(-1, 3)},  // the sources always exist
    {"+0-", kBackups0And3, Copy(0, -1)},
};

const std::vector<GrammarCase> kRejectedForms = {
    {"+", kBackups0And3, Command{}},   {"-", kBackups0And3, Command{}},
    {"+-", kBackups0And3, Command{}},  // "-" cannot be tested
    {"+x", kBackups0And3, Command{}},  {"+00", kBackups0And3, Command{}},
    {"+--", kBackups0And3, Command{}}, {"+0x", kBackups0And3, Command{}},
    {"+x0", kBackups0And3, Command{}}, {"+012", kBackups0And3, Command{}},
    {"-a", kBackups0And3, Command{}},  {"-10", kBackups0And3, Command{}},
    {"03", kBackups0And3, Command{}},  {"a", kBackups0And3, Command{}},
    {"x-", kBackups0And3, Command{}},  {"**", kBackups0And3, Command{}},
    {" 0", kBackups0And3, Command{}},  // nothing is trimmed
    {"0 ", kBackups0And3, Command{}},  {"abc", kBackups0And3, Command{}},
    {"---", kBackups0And3, Command{}}, {"yes please", kBackups0And3, Command{}},
};

const std::vector<GrammarCase> kMissingBackups = {
    {"1", kBackups0And3, NotFound(1)},
    {"0", kNoBackups, NotFound(0)},
    {"+7", kBackups0And3, NotFound(7)},
    {"+6-", kBackups0And3, NotFound(6)},
    {"+53", kBackups0And3, NotFound(5)},  // only the origin counts
    {"--", kNoBackups, Of(CommandKind::kNoBackupsToDelete)},
};

INSTANTIATE_TEST_SUITE_P(HandOvers, Grammar, ::testing::ValuesIn(kHandOvers));
INSTANTIATE_TEST_SUITE_P(BackupCommands, Grammar, ::testing::ValuesIn(kBackupCommands));
INSTANTIATE_TEST_SUITE_P(Rejected, Grammar, ::testing::ValuesIn(kRejectedForms));
INSTANTIATE_TEST_SUITE_P(MissingBackups, Grammar, ::testing::ValuesIn(kMissingBackups));

struct NormalizeCase {
  std::string typed;
  std::string normalized;
};

class Normalize : public ::testing::TestWithParam<NormalizeCase> {};

TEST_P(Normalize, StripsOneQuoteAtEachEndThenTurnsAStarIntoEnter) {
  EXPECT_EQ(NormalizeAnswer(GetParam().typed), GetParam().normalized);
}

INSTANTIATE_TEST_SUITE_P(Answers, Normalize,
                         ::testing::Values(NormalizeCase{"\"1\"", "1"}, NormalizeCase{"\"", ""},
                                           NormalizeCase{"\"\"", ""}, NormalizeCase{"*", ""},
                                           NormalizeCase{"\"*\"", ""}, NormalizeCase{"**", "**"},
                                           NormalizeCase{"\"\"1\"\"", "\"1\""},
                                           NormalizeCase{"1\"", "1"}, NormalizeCase{" 1 ", " 1 "},
                                           NormalizeCase{"\"-0", "-0"}));

// ---------------------------------------------------------------------------------------------
// The dialogue

enum class Ending { kCarryOut, kFail, kFinish };

struct DialogueCase {
  const char* label;
  std::vector<std::string> typed;
  std::string batch;
  std::array<bool, 10> present;
  bool noChanges;
  bool forced;
  std::int64_t changeBytes;
  std::string transcript;
  Ending ending;
  int selected;  // the hand-over, when carried out
  bool restore;
  int reads;
};

class Dialogue : public ::testing::TestWithParam<DialogueCase> {};

TEST_P(Dialogue, PrintsReadsAndHandsOver) {
  const DialogueCase& test = GetParam();
  TaggingConsole console(test.typed);
  RunState state(console);
  state.BatchRequest = test.batch;
  state.BackupPresent = test.present;
  state.NoChanges = test.noChanges;
  state.ForcedMode = test.forced;
  state.ChangeBytes = test.changeBytes;
  state.SelectedBackup = 5;  // stale values that the prompt must replace
  state.RestoreRequested = !test.restore;

  Ending ending = Ending::kFail;
  try {
    EXPECT_EQ(patcher::RunCommandPrompt(state), PromptOutcome::kCarryOut);
    ending = Ending::kCarryOut;
  } catch (const patcher::SilentAbort&) {
  } catch (const patcher::RunFinished& finished) {
    ending = Ending::kFinish;
    EXPECT_EQ(finished.ExitCode, 0);
  }

  EXPECT_EQ(console.Tagged(), test.transcript);
  EXPECT_EQ(ending, test.ending);
  EXPECT_EQ(console.Reads(), test.reads);
  if (ending == Ending::kCarryOut) {
    EXPECT_EQ(state.SelectedBackup, test.selected);
    EXPECT_EQ(state.RestoreRequested, test.restore);
    EXPECT_FALSE(state.NoChanges && test.forced) << "a forced commit is never \"nothing to do\"";
  }
}

std::string DialogueName(const ::testing::TestParamInfo<DialogueCase>& info) {
  return info.param.label;
}

const std::string kNoBackupsLine = "{Yellow}No previous backups found\n{Default}\n{Default}";
const std::string kBackups0And3Line =
    "{LightCyan}Found backups: {White}2 (\"0\",\"3\")\n{Default}\n{Default}";
const std::string kCommitHelp =
    "{LightGreen}=== Press ENTER to commit the patch (bytes: 12) with auto backup 0 ===\n\n"
    "{Default}{White}\tTo set a new name for the backup: type any of \"-1\", \"-2\" , ... , "
    "\"-9\"\n"
    "{Default}{White}\tIf you need to refresh the patch from an actual data, type \"-0\"\n"
    "{Default}";
const std::string kCommitHelpWithBackups =
    "{LightGreen}=== Press ENTER to commit the patch (bytes: 12) with auto backup 0 ===\n\n"
    "{Default}{White}\tTo set a new name for the backup: type any of \"-1\", \"-2\" , ... , "
    "\"-9\"\n"
    "{Default}{White}\tAlso you can type \"0\" \"1\" , \"2\" ... , \"9\" to restore from other "
    "backup\n"
    "{Default}{White}\tType \"--\" to delete all backups and exit; also you can manage with "
    "\"+\"\n"
    "{Default}{White}\tIf you need to refresh the patch from an actual data, type \"-0\"\n"
    "{Default}";
const std::string kNothingHelp =
    "{LightMagenta}=== No changes to be made, press ENTER to exit ===\n\n{Default}";
const std::string kNothingHelpWithBackups =
    kNothingHelp +
    "{White}\tYou can type \"0\", \"1\", \"2\" ... , \"9\" to restore an existing backup\n"
    "{Default}{White}\tTo copy one backup to another, use the following syntax:\n"
    "{Default}{White}\tType \"+XY\" to copy from X to Y; use \"-\" to refer the source patch "
    "files\n"
    "{Default}{White}\tFor example \"+01\", \"+58\", \"+-3\", \"+6-\"; type \"+X\" to test memory "
    "for X\n"
    "{Default}";
const std::string kForcedHelp =
    "{LightGreen}=== Press ENTER to commit {Yellow}the forced patch{LightGreen} (bytes: 12) "
    "===\n\n{Default}{White}\tThere would be no backups in this mode!\n{Default}";
const std::string kPrompt = "{LightGreen}>> {Default}";
const std::string kCancelled = "\n{Yellow}Cancelled, nothing changed.\n\n{Default}";
std::string InteractiveErrorBlock(const std::string& message) {
  return "\n\n\n{LightRed}Error: {LightMagenta}" + message +
         "\n\n{Default}{Yellow}(press ENTER to exit)\n{Default}";
}

std::string WrongInput(const std::string& answer) {
  return "{LightRed}Wrong input: {LightMagenta}\"{Yellow}" + answer +
         "{LightMagenta}\", try again!\n\n{Default}";
}
std::string BatchEcho(const std::string& request) {
  return kPrompt + "{LightGreen}" + request + "\t\t{Yellow}[batch input]\n{Default}";
}
std::string ErrorBlock(const std::string& message) {
  return "\n\n\n{LightRed}Error: {LightMagenta}" + message +
         "\n\n{Default}{LightCyan}[auto exit]\n{Default}";
}

// The same forms typed at the prompt and given as batch requests. The backup commands are left
// out: they would run the backup commands themselves.
class GrammarAtThePrompt : public ::testing::TestWithParam<GrammarCase> {
 protected:
  // What the prompt says about an answer that it does not hand over.
  static std::string Complaint(const GrammarCase& test, bool batch) {
    const std::string end = batch ? ", exiting." : ", try again!";
    switch (test.expected.Kind) {
      case CommandKind::kRejected:
        return batch ? ErrorBlock("Wrong batch input, exiting!") : WrongInput(test.answer);
      case CommandKind::kBackupNotFound: {
        const std::string message =
            "Backup not found: " + std::to_string(test.expected.Number) + end;
        return batch ? ErrorBlock(message) : "{LightMagenta}" + message + "\n\n{Default}";
      }
      default:
        return batch ? ErrorBlock("No backups to delete, exiting.")
                     : "{LightMagenta}No backups to delete, try again!\n\n{Default}";
    }
  }
};

TEST_P(GrammarAtThePrompt, Interactive) {
  const GrammarCase& test = GetParam();
  TaggingConsole console({test.answer, "-9"});  // "-9" ends a prompt that asks again
  RunState state(console);
  state.BackupPresent = test.present;
  state.NoChanges = false;

  EXPECT_EQ(patcher::RunCommandPrompt(state), PromptOutcome::kCarryOut);

  if (test.expected.Kind == CommandKind::kHandOver) {
    EXPECT_EQ(console.Reads(), 1);
    EXPECT_EQ(state.SelectedBackup, test.expected.SelectedBackup);
    EXPECT_EQ(state.RestoreRequested, test.expected.RestoreRequested);
  } else {
    EXPECT_EQ(console.Reads(), 2);
    EXPECT_TRUE(console.Tagged().ends_with(kPrompt + Complaint(test, false) + kPrompt))
        << console.Tagged();
    EXPECT_EQ(state.SelectedBackup, 9);
  }
}

TEST_P(GrammarAtThePrompt, Batch) {
  const GrammarCase& test = GetParam();
  const std::string request = test.answer.empty() ? "*" : test.answer;  // "" would be interactive
  TaggingConsole console;
  RunState state(console);
  state.BatchRequest = request;
  state.BackupPresent = test.present;
  state.NoChanges = false;

  if (test.expected.Kind == CommandKind::kHandOver) {
    EXPECT_EQ(patcher::RunCommandPrompt(state), PromptOutcome::kCarryOut);
    EXPECT_EQ(state.SelectedBackup, test.expected.SelectedBackup);
    EXPECT_EQ(state.RestoreRequested, test.expected.RestoreRequested);
    EXPECT_TRUE(console.Tagged().ends_with(BatchEcho(request)));
  } else {
    EXPECT_THROW(patcher::RunCommandPrompt(state), patcher::SilentAbort);
    EXPECT_TRUE(console.Tagged().ends_with(BatchEcho(request) + Complaint(test, true)))
        << console.Tagged();
  }
  EXPECT_EQ(console.Reads(), 0);
}

INSTANTIATE_TEST_SUITE_P(HandOvers, GrammarAtThePrompt, ::testing::ValuesIn(kHandOvers));
INSTANTIATE_TEST_SUITE_P(Rejected, GrammarAtThePrompt, ::testing::ValuesIn(kRejectedForms));
INSTANTIATE_TEST_SUITE_P(MissingBackups, GrammarAtThePrompt, ::testing::ValuesIn(kMissingBackups));

INSTANTIATE_TEST_SUITE_P(
    Interactive, Dialogue,
    ::testing::Values(
        DialogueCase{"EnterCommitsWithBackup0",
                     {""},
                     "",
                     kNoBackups,
                     false,
                     false,
                     12,
                     kNoBackupsLine + kCommitHelp + kPrompt,
                     Ending::kCarryOut,
                     0,
                     false,
                     1},
        DialogueCase{"EndOfInputAnswersNothing",
                     {},
                     "",
                     kBackups0And3,
                     false,
                     false,
                     12,
                     kBackups0And3Line + kCommitHelpWithBackups + kPrompt +
                         InteractiveErrorBlock("No input, exiting!"),
                     Ending::kFail,
                     0,
                     false,
                     2},
        DialogueCase{"EndOfInputAfterAWrongAnswer",
                     {"x"},
                     "",
                     kNoBackups,
                     false,
                     false,
                     12,
                     kNoBackupsLine + kCommitHelp + kPrompt + WrongInput("x") + kPrompt +
                         InteractiveErrorBlock("No input, exiting!"),
                     Ending::kFail,
                     0,
                     false,
                     3},
        DialogueCase{"EndOfInputInForcedMode",
                     {},
                     "",
                     kNoBackups,
                     false,
                     true,
                     12,
                     kForcedHelp + kPrompt + InteractiveErrorBlock("No input, exiting!"),
                     Ending::kFail,
                     0,
                     false,
                     2},
        DialogueCase{"ForcedDeclinedWithN",
                     {"n"},
                     "",
                     kNoBackups,
                     false,
                     true,
                     12,
                     kForcedHelp + kPrompt + kCancelled,
                     Ending::kFinish,
                     0,
                     false,
                     1},
        DialogueCase{"ForcedDeclinedWithBlanksAroundNo",
                     {" No "},
                     "",
                     kNoBackups,
                     false,
                     true,
                     12,
                     kForcedHelp + kPrompt + kCancelled,
                     Ending::kFinish,
                     0,
                     false,
                     1},
        DialogueCase{"NothingToDoStillAcceptsEnter",
                     {""},
                     "",
                     kNoBackups,
                     true,
                     false,
                     0,
                     kNoBackupsLine + kNothingHelp + kPrompt,
                     Ending::kCarryOut,
                     0,
                     false,
                     1},
        DialogueCase{"NothingToDoWithBackupsRestores",
                     {"\"3\""},
                     "",
                     kBackups0And3,
                     true,
                     false,
                     0,
                     kBackups0And3Line + kNothingHelpWithBackups + kPrompt,
                     Ending::kCarryOut,
                     3,
                     true,
                     1},
        DialogueCase{"RejectedThenMissingThenAccepted",
                     {"\"**\"", " 0", "7", "--", "-0"},
                     "",
                     kNoBackups,
                     false,
                     false,
                     12,
                     kNoBackupsLine + kCommitHelp + kPrompt + WrongInput("**") + kPrompt +
                         WrongInput(" 0") + kPrompt +
                         "{LightMagenta}Backup not found: 7, try again!\n\n{Default}" + kPrompt +
                         "{LightMagenta}No backups to delete, try again!\n\n{Default}" + kPrompt,
                     Ending::kCarryOut,
                     -1,
                     false,
                     5},
        DialogueCase{"MissingTestThenNewBackupName",
                     {"+7", "-7"},
                     "",
                     kBackups0And3,
                     false,
                     false,
                     12,
                     kBackups0And3Line + kCommitHelpWithBackups + kPrompt +
                         "{LightMagenta}Backup not found: 7, try again!\n\n{Default}" + kPrompt,
                     Ending::kCarryOut,
                     7,
                     false,
                     2},
        DialogueCase{"ForcedTakesAnyLineAsEnter",
                     {"--"},
                     "",
                     kBackups0And3,
                     false,
                     true,
                     12,
                     kForcedHelp + kPrompt,
                     Ending::kCarryOut,
                     0,
                     false,
                     1},
        DialogueCase{"ForcedWithNothingDifferentAsks",
                     {"+01"},
                     "",
                     kNoBackups,
                     true,
                     true,
                     12,
                     "{LightMagenta}\t\tNo changes to be made, proceed?\n\n{Default}" +
                         kForcedHelp + kPrompt,
                     Ending::kCarryOut,
                     0,
                     false,
                     1}),
    DialogueName);

INSTANTIATE_TEST_SUITE_P(
    Batch, Dialogue,
    ::testing::Values(DialogueCase{"StarIsEnter",
                                   {},
                                   "*",
                                   kNoBackups,
                                   false,
                                   false,
                                   12,
                                   kNoBackupsLine + kCommitHelp + BatchEcho("*"),
                                   Ending::kCarryOut,
                                   0,
                                   false,
                                   0},
                      DialogueCase{"QuotedDigitRestores",
                                   {},
                                   "\"0\"",
                                   kBackups0And3,
                                   false,
                                   false,
                                   12,
                                   kBackups0And3Line + kCommitHelpWithBackups + BatchEcho("\"0\""),
                                   Ending::kCarryOut,
                                   0,
                                   true,
                                   0},
                      DialogueCase{"NewBackupName",
                                   {},
                                   "-3",
                                   kNoBackups,
                                   true,
                                   false,
                                   0,
                                   kNoBackupsLine + kNothingHelp + BatchEcho("-3"),
                                   Ending::kCarryOut,
                                   3,
                                   false,
                                   0},
                      DialogueCase{"Rebuild",
                                   {},
                                   "-0",
                                   kNoBackups,
                                   false,
                                   false,
                                   12,
                                   kNoBackupsLine + kCommitHelp + BatchEcho("-0"),
                                   Ending::kCarryOut,
                                   -1,
                                   false,
                                   0},
                      DialogueCase{"WrongInputStops",
                                   {},
                                   "**",
                                   kNoBackups,
                                   false,
                                   false,
                                   12,
                                   kNoBackupsLine + kCommitHelp + BatchEcho("**") +
                                       ErrorBlock("Wrong batch input, exiting!"),
                                   Ending::kFail,
                                   0,
                                   false,
                                   0},
                      DialogueCase{"MissingBackupStops",
                                   {},
                                   "4",
                                   kBackups0And3,
                                   false,
                                   false,
                                   12,
                                   kBackups0And3Line + kCommitHelpWithBackups + BatchEcho("4") +
                                       ErrorBlock("Backup not found: 4, exiting."),
                                   Ending::kFail,
                                   0,
                                   false,
                                   0},
                      DialogueCase{"MissingTestOriginStops",
                                   {},
                                   "+6-",
                                   kBackups0And3,
                                   false,
                                   false,
                                   12,
                                   kBackups0And3Line + kCommitHelpWithBackups + BatchEcho("+6-") +
                                       ErrorBlock("Backup not found: 6, exiting."),
                                   Ending::kFail,
                                   0,
                                   false,
                                   0},
                      DialogueCase{"NothingToDeleteStops",
                                   {},
                                   "--",
                                   kNoBackups,
                                   false,
                                   false,
                                   12,
                                   kNoBackupsLine + kCommitHelp + BatchEcho("--") +
                                       ErrorBlock("No backups to delete, exiting."),
                                   Ending::kFail,
                                   0,
                                   false,
                                   0},
                      DialogueCase{"ForcedEchoesAndCommits",
                                   {},
                                   "0",
                                   kBackups0And3,
                                   false,
                                   true,
                                   12,
                                   kForcedHelp + BatchEcho("0"),
                                   Ending::kCarryOut,
                                   0,
                                   false,
                                   0}),
    DialogueName);

TEST(CommandPrompt, TwoPatchModeHandsOverBackup0WithoutReading) {
  TaggingConsole console({"9"});
  RunState state(console);
  state.SecondPatchFile = "second.txt";
  state.BackupPresent = Present({2});
  state.NoChanges = true;
  state.SelectedBackup = 4;
  state.RestoreRequested = true;

  EXPECT_EQ(patcher::RunCommandPrompt(state), PromptOutcome::kCarryOut);

  EXPECT_EQ(console.Tagged(), "{LightCyan}Found backups: {White}1 (\"2\")\n{Default}\n{Default}");
  EXPECT_EQ(console.Reads(), 0);
  EXPECT_EQ(state.SelectedBackup, 0);
  EXPECT_FALSE(state.RestoreRequested);
  EXPECT_FALSE(state.NoChanges);  // the chosen patch is written, never "nothing to do"
}

TEST(CommandPrompt, CountsBackupsAfreshAndForgetsTheLastAnswer) {
  TaggingConsole console({"0"});
  RunState state(console);
  state.BackupPresent = Present({0, 1, 9});
  state.BackupCount = 7;
  state.Answer = "stale";  // must not lead to a "Wrong input" line

  EXPECT_EQ(patcher::RunCommandPrompt(state), PromptOutcome::kCarryOut);

  EXPECT_EQ(state.BackupCount, 3);
  EXPECT_EQ(console.Text().find("Wrong input"), std::string::npos);
  EXPECT_NE(console.Text().find("Found backups: 3 (\"0\",\"1\",\"9\")"), std::string::npos);
}

}  // namespace
