// The command prompt: the grammar as a table, and the dialogue around it (backups line, help
// lines, attempts, batch answers and hand-over values).

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <initializer_list>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <variant>
#include <vector>

#include "patcher/steps/backups.h"
#include "patcher/steps/prompt.h"
#include "tests/unit/drawn_end.h"
#include "tests/unit/event_recorder.h"
#include "tests/unit/patcher_transcript.h"
#include "tests/unit/tagging_console.h"

namespace {

using namespace transcript;

using patcher::CarryOutRequest;
using patcher::ClassifyCommand;
using patcher::Command;
using patcher::CommandRefusal;
using patcher::NormalizeAnswer;
using testing_support::TaggingConsole;

std::array<bool, 10> Present(std::initializer_list<int> numbers) {
  std::array<bool, 10> present{};
  for (int number : numbers) present[static_cast<std::size_t>(number)] = true;
  return present;
}

// The command of the row `name` of the table.
Command Named(std::string_view name, int from = 0, int to = 0) {
  Command command;
  command.Name = name;
  command.From = from;
  command.To = to;
  return command;
}
Command Refused(Command command, CommandRefusal refusal) {
  command.Refusal = refusal;
  return command;
}
Command NotFound(std::string_view name, int from, int to = 0) {
  return Refused(Named(name, from, to), CommandRefusal::kBackupNotFound);
}
// The refusal as the prompt and the batch's end say it.
std::string RefusalWords(const Command& command) {
  if (command.Refusal == CommandRefusal::kNoBackupsToDelete) return "No backups to delete";
  return "Backup not found: " + std::to_string(command.From);
}

// A prompt over a run with no sources: what the dialogue needs of the check, and nothing else.
struct PromptRun {
  explicit PromptRun(TaggingConsole& console, patcher::RunOptions options = {})
      : run(console, std::move(options)) {}
  // The request handed over; nullopt when the prompt ended the run (drawn, and noted in `end`).
  std::optional<CarryOutRequest> Prompt() {
    patcher::BackupTranscript backupWords({run, plan, target});
    patcher::PromptTranscript promptWords(run);
    patcher::Step<patcher::PromptAnswer> step =
        patcher::RunCommandPrompt({{run, plan, target}, check, held, backupWords, promptWords, [&] {
                                     return promptWords.Answer();
                                   }});
    if (!step.Ended()) return std::get<CarryOutRequest>(*step);
    end = testing_support::DrawEnd(run, step.End());
    return std::nullopt;
  }
  testing_support::DrawnEnd end = testing_support::DrawnEnd::kNone;
  patcher::RunContext run;
  patcher::PatchPlan plan;
  patcher::ResolvedTarget target;
  patcher::CheckResult check;
  patcher::HeldSources held;
};

// ---------------------------------------------------------------------------------------------
// The grammar

struct GrammarCase {
  std::string answer;  // after normalisation
  std::array<bool, 10> present;
  Command expected;
  std::optional<CarryOutRequest> handOver = std::nullopt;  // what the prompt hands to the commit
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
    {"", kNoBackups, Named("commit", 0), CarryOutRequest{0, false}},
    {"-1", kNoBackups, Named("commit", 1), CarryOutRequest{1, false}},
    {"-5", kNoBackups, Named("commit", 5), CarryOutRequest{5, false}},  // whether or not present
    {"-9", kBackups0And3, Named("commit", 9), CarryOutRequest{9, false}},
    {"-0", kNoBackups, Named("rebuild", -1), CarryOutRequest{-1, false}},
    {"0", kBackups0And3, Named("restore", 0), CarryOutRequest{0, true}},
    {"3", kBackups0And3, Named("restore", 3), CarryOutRequest{3, true}},
};

// Accepted forms that run a backup command.
const std::vector<GrammarCase> kBackupCommands = {
    {"--", kBackups0And3, Named("delete")},       {"+0", kBackups0And3, Named("test", 0)},
    {"+03", kBackups0And3, Named("copy", 0, 3)},  {"+37", kBackups0And3, Named("copy", 3, 7)},
    {"+-3", kNoBackups, Named("copy", -1, 3)},  // the sources always exist
    {"+0-", kBackups0And3, Named("copy", 0, -1)},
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
    {"1", kBackups0And3, NotFound("restore", 1)},
    {"0", kNoBackups, NotFound("restore", 0)},
    {"+7", kBackups0And3, NotFound("test", 7)},
    {"+6-", kBackups0And3, NotFound("copy", 6, -1)},
    {"+53", kBackups0And3, NotFound("copy", 5, 3)},  // only the origin counts
    {"--", kNoBackups, Refused(Named("delete"), CommandRefusal::kNoBackupsToDelete)},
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
  PromptRun prompt(console, {.BatchRequest = test.batch, .ForcedMode = test.forced});
  prompt.check.BackupPresent = test.present;
  prompt.check.NoChanges = test.noChanges;
  prompt.check.ChangeBytes = test.changeBytes;

  const std::optional<CarryOutRequest> request = prompt.Prompt();
  using testing_support::DrawnEnd;
  const Ending ending = prompt.end == DrawnEnd::kNone     ? Ending::kCarryOut
                        : prompt.end == DrawnEnd::kFailed ? Ending::kFail
                                                          : Ending::kFinish;

  EXPECT_EQ(console.Tagged(), test.transcript);
  EXPECT_EQ(ending, test.ending);
  EXPECT_EQ(console.Reads(), test.reads);
  if (ending == Ending::kCarryOut) {
    EXPECT_EQ(request, (CarryOutRequest{test.selected, test.restore}));
  }
  // Printing the help leaves the check's findings as they were.
  EXPECT_EQ(prompt.check.NoChanges, test.noChanges);
  EXPECT_EQ(prompt.check.BackupPresent, test.present);
}

std::string DialogueName(const ::testing::TestParamInfo<DialogueCase>& info) {
  return info.param.label;
}

// The same forms typed at the prompt and given as batch requests. The backup commands are left
// out: they would run the backup commands themselves.
class GrammarAtThePrompt : public ::testing::TestWithParam<GrammarCase> {
 protected:
  // What the prompt says about an answer that it does not hand over.
  static std::string Complaint(const GrammarCase& test, bool batch) {
    const std::string end = batch ? ", exiting." : ", try again!";
    if (test.expected.Name.empty()) {
      return batch ? FailBatch("Wrong batch input, exiting!") : WrongInput(test.answer);
    }
    const std::string message = RefusalWords(test.expected) + end;
    return batch ? FailBatch(message) : "{LightMagenta}" + message + "\n\n{Default}";
  }
};

TEST_P(GrammarAtThePrompt, Interactive) {
  const GrammarCase& test = GetParam();
  TaggingConsole console({test.answer, "-9"});  // "-9" ends a prompt that asks again
  PromptRun prompt(console);
  prompt.check.BackupPresent = test.present;
  prompt.check.NoChanges = false;

  const std::optional<CarryOutRequest> request = prompt.Prompt();

  if (test.handOver) {
    EXPECT_EQ(console.Reads(), 1);
    EXPECT_EQ(request, test.handOver);
  } else {
    EXPECT_EQ(console.Reads(), 2);
    EXPECT_TRUE(console.Tagged().ends_with(kPrompt + Complaint(test, false) + kPrompt))
        << console.Tagged();
    EXPECT_EQ(request, (CarryOutRequest{9, false}));
  }
}

TEST_P(GrammarAtThePrompt, Batch) {
  const GrammarCase& test = GetParam();
  const std::string request = test.answer.empty() ? "*" : test.answer;  // "" would be interactive
  TaggingConsole console;
  PromptRun prompt(console, {.BatchRequest = request});
  prompt.check.BackupPresent = test.present;
  prompt.check.NoChanges = false;

  if (test.handOver) {
    EXPECT_EQ(prompt.Prompt(), test.handOver);
    EXPECT_TRUE(console.Tagged().ends_with(BatchEcho(request)));
  } else {
    EXPECT_EQ(prompt.Prompt(), std::nullopt);
    EXPECT_EQ(prompt.end, testing_support::DrawnEnd::kFailed);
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
                         FailWaiting("No input, exiting!"),
                     Ending::kFail,
                     0,
                     false,
                     1},  // the input has ended: no wait reads again
        DialogueCase{"EndOfInputAfterAWrongAnswer",
                     {"x"},
                     "",
                     kNoBackups,
                     false,
                     false,
                     12,
                     kNoBackupsLine + kCommitHelp + kPrompt + WrongInput("x") + kPrompt +
                         FailWaiting("No input, exiting!"),
                     Ending::kFail,
                     0,
                     false,
                     2},  // the input has ended: no wait reads again
        DialogueCase{"EndOfInputInForcedMode",
                     {},
                     "",
                     kNoBackups,
                     false,
                     true,
                     12,
                     kForcedHelp + kPrompt + FailWaiting("No input, exiting!"),
                     Ending::kFail,
                     0,
                     false,
                     1},  // the input has ended: no wait reads again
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
                                       FailBatch("Wrong batch input, exiting!"),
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
                                       FailBatch("Backup not found: 4, exiting."),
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
                                       FailBatch("Backup not found: 6, exiting."),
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
                                       FailBatch("No backups to delete, exiting."),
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
  PromptRun prompt(console, {.SecondPatchFile = "second.txt"});
  prompt.check.BackupPresent = Present({2});
  prompt.check.NoChanges = true;

  EXPECT_EQ(prompt.Prompt(), (CarryOutRequest{0, false}));

  EXPECT_EQ(console.Tagged(), "{LightCyan}Found backups: {White}1 (\"2\")\n{Default}\n{Default}");
  EXPECT_EQ(console.Reads(), 0);
}

TEST(CommandPrompt, ListsTheBackupsThatTheCheckFound) {
  TaggingConsole console({"0"});
  PromptRun prompt(console);
  prompt.check.BackupPresent = Present({0, 1, 9});

  EXPECT_EQ(prompt.Prompt(), (CarryOutRequest{0, true}));

  EXPECT_EQ(console.Text().find("Wrong input"), std::string::npos);
  EXPECT_NE(console.Text().find("Found backups: 3 (\"0\",\"1\",\"9\")"), std::string::npos);
  EXPECT_EQ(prompt.check.BackupCount(), 3);
}

// ---------------------------------------------------------------------------------------------
// The decisions, as the prompt tells them

using patcher::HelpScreen;
using patcher::PromptHelp;

// What the prompt told, as values.
struct RecordedPrompt {
  static RecordedPrompt Of(const EventRecorder<patcher::PromptEvent>& recorder) {
    namespace prompt = patcher::prompt;
    RecordedPrompt told;
    for (const patcher::PromptEvent& event : recorder.Heard) {
      std::visit(patcher::Cases{
                     [&](const prompt::BackupsFound& e) { told.listed.push_back(e.Present); },
                     [&](const prompt::Help& e) { told.helps.push_back(e.Screen); },
                     [&](const prompt::WrongInput& e) { told.wrong.push_back(e.Answer); },
                     [&](const prompt::Refused& e) { told.refused.push_back(e.Refused); },
                     [&](const prompt::BackupCommandBegins&) { ++told.backupCommands; },
                 },
                 event);
    }
    return told;
  }

  std::size_t asked = 0;
  std::vector<std::array<bool, 10>> listed;
  std::vector<PromptHelp> helps;
  std::vector<std::string> wrong;
  std::vector<Command> refused;
  int backupCommands = 0;
};

// A prompt over a run with no sources, told to the recorder; nothing may reach the console. The
// answers come from a script, and the end of the script ends the run as the end of the input
// does.
struct RecordedPromptRun {
  RecordedPromptRun(patcher::RunOptions options, std::vector<std::string> script)
      : run(console, std::move(options)), answers(std::move(script)) {}
  patcher::Step<patcher::PromptAnswer> Prompt() {
    patcher::BackupTranscript backupWords({run, plan, target});
    patcher::Step<patcher::PromptAnswer> answer =
        patcher::RunCommandPrompt({{run, plan, target},
                                   check,
                                   held,
                                   backupWords,
                                   recorder.Tell(),
                                   [&]() -> patcher::Step<std::string> {
                                     if (asked == answers.size())
                                       return patcher::Failed{patcher::Outcome::kNoInput};
                                     return answers[asked++];
                                   }});
    report = RecordedPrompt::Of(recorder);
    report.asked = asked;
    return answer;
  }
  testing_support::RecordingConsole console;
  patcher::RunContext run;
  patcher::PatchPlan plan;
  patcher::ResolvedTarget target;
  patcher::CheckResult check;
  patcher::HeldSources held;
  std::vector<std::string> answers;
  std::size_t asked = 0;
  EventRecorder<patcher::PromptEvent> recorder;
  RecordedPrompt report;
};

struct ScreenCase {
  const char* label;
  patcher::RunOptions options;
  bool noChanges;
  std::array<bool, 10> present;
  bool listsBackups;
  std::optional<PromptHelp> help;  // none: no command is asked for
};

class PromptScreen : public ::testing::TestWithParam<ScreenCase> {};

TEST_P(PromptScreen, FollowsTheModeAndWhatTheCheckFound) {
  const ScreenCase& test = GetParam();
  RecordedPromptRun prompt(test.options, {""});
  prompt.check.NoChanges = test.noChanges;
  prompt.check.ChangeBytes = 12;
  prompt.check.BackupPresent = test.present;

  const patcher::Step<patcher::PromptAnswer> answer = prompt.Prompt();

  ASSERT_FALSE(answer.Ended());
  EXPECT_EQ(std::get<CarryOutRequest>(*answer), (CarryOutRequest{0, false}));
  const auto listed = test.listsBackups ? std::vector<std::array<bool, 10>>{test.present}
                                        : std::vector<std::array<bool, 10>>{};
  EXPECT_EQ(prompt.report.listed, listed);
  const auto helps = test.help ? std::vector<PromptHelp>{*test.help} : std::vector<PromptHelp>{};
  EXPECT_EQ(prompt.report.helps, helps);
  EXPECT_EQ(prompt.report.asked, test.help ? 1u : 0u);
  EXPECT_EQ(prompt.console.Text(), "");
}

INSTANTIATE_TEST_SUITE_P(
    Cases, PromptScreen,
    ::testing::Values(
        ScreenCase{"ChangesCommit",
                   {},
                   false,
                   kNoBackups,
                   true,
                   PromptHelp{HelpScreen::kCommit, 12, false}},
        ScreenCase{"NothingToDoWithBackups",
                   {},
                   true,
                   kBackups0And3,
                   true,
                   PromptHelp{HelpScreen::kNothingToDo, 12, true}},
        // Forced mode lists no backups: it makes none.
        ScreenCase{"Forced",
                   {.ForcedMode = true},
                   false,
                   kBackups0And3,
                   false,
                   PromptHelp{HelpScreen::kForced, 12, true}},
        ScreenCase{"ForcedThoughNothingDiffers",
                   {.ForcedMode = true},
                   true,
                   kNoBackups,
                   false,
                   PromptHelp{HelpScreen::kForcedNothingDiffers, 12, false}},
        // The chosen one of two patches is committed with backup 0 without a question.
        ScreenCase{"TwoPatches",
                   {.SecondPatchFile = "two.txt"},
                   false,
                   kBackups0And3,
                   true,
                   std::nullopt}),
    [](const auto& test) { return std::string(test.param.label); });

// An interactive prompt complains and asks again; the complaint about a wrong answer comes
// before the next prompt, a refusal names the command.
TEST(PromptDecisions, RefusalsAndWrongAnswersAreToldAndAskedAgain) {
  RecordedPromptRun prompt({}, {"x", "7", "--", "\"-0\""});
  prompt.check.NoChanges = false;

  const patcher::Step<patcher::PromptAnswer> answer = prompt.Prompt();

  ASSERT_FALSE(answer.Ended());
  EXPECT_EQ(std::get<CarryOutRequest>(*answer), (CarryOutRequest{patcher::kRebuild, false}));
  EXPECT_EQ(prompt.report.wrong, std::vector<std::string>{"x"});
  EXPECT_EQ(prompt.report.refused,
            (std::vector<Command>{NotFound("restore", 7),
                                  Refused(Named("delete"), CommandRefusal::kNoBackupsToDelete)}));
  EXPECT_EQ(prompt.report.asked, 4u);
  EXPECT_EQ(prompt.console.Text(), "");
}

// A batch run is not asked again: a refused or wrong request ends it, with the backup's number
// as a value of the failure.
TEST(PromptDecisions, ABatchRequestThatCannotRunEndsTheRun) {
  const struct {
    std::string request;
    patcher::Outcome outcome;
    patcher::Details details;
  } cases[] = {
      {"4", patcher::Outcome::kBackupNotFoundInBatch, {"4"}},
      {"+6-", patcher::Outcome::kBackupNotFoundInBatch, {"6"}},
      {"--", patcher::Outcome::kNoBackupsToDeleteInBatch, {}},
      {"x", patcher::Outcome::kWrongBatchInput, {}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.request);
    RecordedPromptRun prompt({.BatchRequest = c.request}, {c.request});
    prompt.check.NoChanges = false;

    const patcher::Step<patcher::PromptAnswer> answer = prompt.Prompt();

    ASSERT_TRUE(answer.Ended());
    const auto* failed = std::get_if<patcher::Failed>(&answer.End());
    ASSERT_NE(failed, nullptr);
    EXPECT_EQ(failed->What, c.outcome);
    EXPECT_EQ(failed->Of, c.details);
    EXPECT_TRUE(prompt.report.refused.empty());
    EXPECT_TRUE(prompt.report.wrong.empty());
    EXPECT_EQ(prompt.console.Text(), "");
  }
}

// A backup test or copy is told to begin before it runs; a command handed over is not.
TEST(PromptDecisions, OnlyABackupCommandBeginsAtThePrompt) {
  const struct {
    std::string request;
    int begun;
  } cases[] = {{"+0", 1}, {"0", 0}, {"-0", 0}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.request);
    RecordedPromptRun prompt({.BatchRequest = c.request}, {c.request});
    prompt.check.BackupPresent = kBackups0And3;
    const patcher::Step<patcher::PromptAnswer> answer = prompt.Prompt();
    EXPECT_EQ(prompt.report.backupCommands, c.begun);
    // The test of backup 0 over a plan without sources ends the batch run: the target holds it.
    EXPECT_EQ(answer.Ended(), c.begun == 1);
  }
}

// ---------------------------------------------------------------------------------------------
// The table

// Every answer is taken by one row at most, so the rows' order never decides what runs.
TEST(CommandTable, NoAnswerIsTakenByTwoRows) {
  std::vector<std::string> answers = {"", "--", "---", "-", "+", "+-", "+--", "**", "a", "+x0"};
  const std::string places = "0123456789-";
  for (char first : places) {
    answers.push_back(std::string(1, first));
    answers.push_back(std::string("-") + first);
    answers.push_back(std::string("+") + first);
    for (char second : places) answers.push_back(std::string("+") + first + second);
  }
  for (const auto& present : {Present({}), Present({0, 1, 2, 3, 4, 5, 6, 7, 8, 9})}) {
    for (const std::string& answer : answers) {
      int taken = 0;
      for (const patcher::PromptCommand& row : patcher::PromptCommands()) {
        if (row.Match(answer, present)) ++taken;
      }
      EXPECT_LE(taken, 1) << '"' << answer << '"';
    }
  }
}

TEST(CommandTable, RowsHaveNamesOfTheirOwnAndAHandler) {
  std::vector<std::string_view> names;
  for (const patcher::PromptCommand& row : patcher::PromptCommands()) {
    EXPECT_FALSE(row.Name.empty());
    EXPECT_TRUE(row.Match && row.Run) << row.Name;
    EXPECT_FALSE(row.Usage.empty()) << row.Name << " is missing from the usage text";
    EXPECT_EQ(std::count(names.begin(), names.end(), row.Name), 0) << row.Name;
    names.push_back(row.Name);
  }
}

}  // namespace
