// The words of carrying out a command: each event of the report as the transcript says it.

#include <gtest/gtest.h>

#include <string>
#include <variant>
#include <vector>

#include "patcher/steps/commit.h"
#include "tests/unit/patcher_transcript.h"
#include "tests/unit/tagging_console.h"

namespace {

using patcher::LineVerdict;
using patcher::RollBack;
using patcher::SourceAction;
using patcher::TargetRefusal;
using testing_support::TaggingConsole;

// Lines on standard error as the program writes them, with its name first.
std::vector<std::string> Explained(std::vector<std::string> lines) {
  // The list is taken by value, so the prefix goes onto a copy and the const tables that pass
  // their Expected lines stay as written.
  for (std::string& line : lines) line = "Tavrolinde: " + line;
  return lines;
}

// Each call of Transcript() builds a new console, run and transcript, so output and typed answers
// never carry over from one case to the next. plan_ and target_ stay for the whole test, which
// lets a test fill plan_ before it asks for the transcript.
class CommitTranscriptTest : public ::testing::Test {
 protected:
  // A transcript over a run whose batch request is `batch` ("" asks at the console).
  patcher::CommitTranscript& Transcript(std::vector<std::string> typed = {},
                                        const std::string& batch = "*") {
    // Built in order of dependence: the run takes the console, and the job takes the run, the plan
    // and the target. A reference returned by an earlier call is dead once transcript_ is replaced
    // below, so finish with one transcript before asking for the next.
    console_ = std::make_unique<TaggingConsole>(std::move(typed));
    patcher::RunOptions options;
    options.BatchRequest = batch;
    run_ = std::make_unique<patcher::RunContext>(*console_, options);
    target_.Name = "target.bin";
    transcript_ =
        std::make_unique<patcher::CommitTranscript>(patcher::PatchJob{*run_, plan_, target_});
    return *transcript_;
  }

  // Members are destroyed in reverse order of declaration, so the transcript goes first and the
  // console last. Keep each one below what it was built from.
  std::unique_ptr<TaggingConsole> console_;
  std::unique_ptr<patcher::RunContext> run_;
  patcher::PatchPlan plan_;
  patcher::ResolvedTarget target_;
  std::unique_ptr<patcher::CommitTranscript> transcript_;
};

TEST_F(CommitTranscriptTest, EachLineAsTheCommandDoesIt) {
  struct Case {
    SourceAction Action;
    std::string File;
    std::optional<LineVerdict> Verdict;  // none: the target refused a write
    std::string Expected;
  };
  // The position 12 changes place with the direction: a write or load goes "to 12", a backup comes
  // "from 12", and a save puts the position before the file name.
  const std::vector<Case> cases{
      {SourceAction::kWrite, "a.bin", LineVerdict::kOk,
       "{LightCyan}   Write: {White}\"a.bin\" to 12  - {Default}{LightGreen}OK\n{Default}"},
      {SourceAction::kBackup, "a.bin.3", LineVerdict::kOk,
       "{LightCyan}   Backup: {White}\"a.bin.3\" from 12  - {Default}{LightGreen}OK\n{Default}"},
      {SourceAction::kSave, "a.bin", LineVerdict::kOk,
       "{LightCyan}   Save: {White}12 to \"a.bin\" - {Default}{LightGreen}OK\n{Default}"},
      {SourceAction::kLoad, "a.bin.3", LineVerdict::kEqual,
       "{LightCyan}   Load: {White}\"a.bin.3\" to 12  - {Default}{Yellow}equal\n{Default}"},
      {SourceAction::kWrite, "a.bin", std::nullopt,
       "{LightCyan}   Write: {White}\"a.bin\" to 12  - {Default}{LightRed}memory writing "
       "failed\n{Default}"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.Expected);
    patcher::CommitTranscript& transcript = Transcript();
    transcript.LineBegins(c.Action, c.File, 12);
    if (c.Verdict) {
      transcript.LineDone(*c.Verdict);
    } else {
      // A refusal closes the line that LineBegins opened, in place of LineDone, so its words land
      // after the dash where the verdict would stand.
      transcript.Told(patcher::RefusedTransfer{TargetRefusal::kWriteFailed});
    }
    EXPECT_EQ(console_->Tagged(), c.Expected);
    // Even the refused write leaves standard error empty: the failure is part of the command's own
    // line.
    EXPECT_EQ(console_->Diagnostics(), "");
  }
}

TEST_F(CommitTranscriptTest, RollBacksAreExplainedOnStandardError) {
  struct Case {
    RollBack What;
    // True when the old bytes were all put back. It changes the closing line alone; the opening
    // line depends on What.
    bool Whole;
    std::vector<std::string> Expected;
  };
  const std::vector<Case> cases{
      {RollBack::kCommit,
       true,
       {"Writing the target failed: putting back the sources already written, from backup 2.",
        "The target holds its bytes from before the commit again."}},
      {RollBack::kCommit,
       false,
       {"Writing the target failed: putting back the sources already written, from backup 2.",
        "The target may be half patched: restore backup 2 (type \"2\") to bring back its "
        "bytes."}},
      {RollBack::kRestore,
       true,
       {"Writing the target failed: putting back the bytes it held before the restore.",
        "The target holds its bytes from before the restore again."}},
      {RollBack::kRestore,
       false,
       {"Writing the target failed: putting back the bytes it held before the restore.",
        "The target may be partly restored: the next run of this patch on this target puts "
        "back its bytes from before the restore (kept as named in "
        "\"a.bin.2.before.interrupted\")."}},
  };
  for (const Case& c : cases) {
    // The last line names the case in a failure message, because the first line is the same for
    // both outcomes of a roll back.
    SCOPED_TRACE(c.Expected.back());
    patcher::CommitTranscript& transcript = Transcript();
    transcript.RollingBack(c.What, 2);
    // All the details are passed in each case, but the words use what applies: backup 2 for a
    // commit, and the kept file's name for a restore that could not be undone in full.
    transcript.RolledBack(c.What, 2, c.Whole, "a.bin.2.before.interrupted");
    EXPECT_EQ(console_->DiagnosticLines(), Explained(c.Expected));
    EXPECT_EQ(console_->Tagged(), "");
  }
}

// A failure's cause in words: the system's reason, after the file where it was an open.
TEST_F(CommitTranscriptTest, FailuresAreWordedWithTheirCause) {
  const std::error_code ioError = std::make_error_code(std::errc::io_error);
  const std::error_code missing = std::make_error_code(std::errc::no_such_file_or_directory);
  // The source is added before Transcript() hands plan_ to the job, and nothing is added
  // afterwards, so the reference `entry` stays valid.
  plan_.Sources.emplace_back();
  patcher::SourceEntry& entry = plan_.Sources.back();
  entry.Name = "a.bin";
  entry.Size = 4;
  patcher::CommitTranscript& transcript = Transcript();
  // An empty file name in the cause leaves the bare system reason after the colon; the next call
  // gives a name, which turns the reason into "cannot be opened".
  transcript.WritingFailed(entry, 12, {ioError, {}});
  transcript.FailedBecause({missing, "a.bin.1.before"});
  transcript.FailedBecause({std::make_error_code(std::errc::not_enough_memory), {}});
  // The first two reasons are taken from message(), whose wording differs between platforms. The
  // out of memory line is compared with fixed words.
  EXPECT_EQ(
      console_->DiagnosticLines(),
      Explained(
          {"Writing \"a.bin\" (4 bytes) into \"target.bin\" at 12 failed: " + ioError.message(),
           "\"a.bin.1.before\" cannot be opened: " + missing.message(), "not enough memory"}));
  EXPECT_EQ(console_->Tagged(), "");
}

// A batch run says that it replaces the only copy and goes on; an interactive one asks, and "n"
// cancels.
TEST_F(CommitTranscriptTest, TheOnlyCopyQuestion) {
  // The default batch request "*" means nobody is asked. An Ending that converts to false lets the
  // run go on.
  EXPECT_FALSE(Transcript().Ask(patcher::question::ReplacingOnlyCopy{3}));
  EXPECT_EQ(console_->DiagnosticLines(),
            Explained({"Replacing backup 3, which holds the only copy of bytes that "
                       "the target no longer holds; the batch run goes on."}));
  EXPECT_EQ(console_->Tagged(), "");

  // An empty batch request sends the question to the console. kSourceFiles in place of a backup
  // number makes the warning speak of "the source files" and "them".
  const patcher::Ending declined =
      Transcript({"n"}, "").Ask(patcher::question::ReplacingOnlyCopy{patcher::kSourceFiles});
  ASSERT_TRUE(declined);
  EXPECT_TRUE(std::holds_alternative<patcher::Cancelled>(declined.End()));
  EXPECT_EQ(
      console_->Tagged(),
      "{LightRed}WARNING: {LightMagenta}the source files hold the only copy of bytes that the "
      "target no longer holds! Press ENTER to replace them, \"n\" to cancel...\n{Default}");

  // An empty typed line stands for ENTER, which accepts. The single read shows that the question
  // was put once and not repeated.
  EXPECT_FALSE(Transcript({""}, "").Ask(patcher::question::ReplacingOnlyCopy{3}));
  EXPECT_EQ(console_->Reads(), 1);
}

}  // namespace
