// The backup commands driven directly on files: delete all, test a backup, copy a backup.

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <memory>
#include <optional>
#include <string>
#include <system_error>
#include <utility>
#include <variant>
#include <vector>

#include "patcher/outcomes.h"
#include "patcher/steps/backups.h"
#include "patcher/steps/writing.h"
#include "platform/file_stream.h"
#include "platform/files.h"
#include "tests/unit/patcher_transcript.h"
#include "tests/unit/recording_console.h"
#include "tests/unit/scratch_dir.h"

namespace {

namespace fs = std::filesystem;
using testing_support::RecordingConsole;

const std::string kSeparator(52, '_');

// How a call ended: returned, finished with an exit code, or failed.
struct Outcome {
  enum Kind { kReturned, kFinished, kFailed } kind;
  int exitCode = 0;
};

// What a backup command told, as values; names without their directory.
class RecordedBackups : public patcher::BackupReport {
 public:
  struct File {
    std::string Name;
    std::int64_t Size = 0;
    int Verdict = -1;  // the BackupVerdict or CopyVerdict that ended its line; -1: none
    bool operator==(const File&) const = default;
  };
  struct Rescanned {
    int Number;  // the tested backup; -1 after a copy
    bool EqualOrCopied;
    bool operator==(const Rescanned&) const = default;
  };

  void Told(const patcher::BackupEvent& event) override {
    namespace backup = patcher::backup;
    std::visit(
        patcher::Cases{
            [&](const backup::NotABackup& e) { NotABackup(e.Name, e.Type); },
            [&](const backup::Deleted& e) { Deleted(e.Name, e.Done); },
            [&](const backup::Testing& e) { Testing(e.BackupName, e.BackupSize); },
            [&](const backup::Tested& e) { Tested(e.Verdict); },
            [&](const backup::TestEnds&) { TestEnds(); },
            [&](const backup::RescanAfterTest& e) { RescanAfterTest(e.Number, e.TargetEqual); },
            [&](const backup::CopyBegins& e) { CopyBegins(e.From, e.To); },
            [&](const backup::Copying& e) { Copying(e.Origin, e.Size); },
            [&](const backup::Copied& e) { Copied(e.Verdict); },
            [&](const backup::CopyEnds&) { CopyEnds(); },
            [&](const backup::RescanAfterCopy& e) { RescanAfterCopy(e.CopiedAny); },
        },
        event);
  }
  void NotABackup(const std::string& name, platform::FileType type) {
    notBackups.push_back(Short(name));
    EXPECT_EQ(type, platform::FileType::CharacterDevice);
  }
  void Deleted(const std::string& name, bool done) {
    deleted.push_back({Short(name), 0, done ? 1 : 0});
  }
  void Testing(const std::string& backupName, std::int64_t backupSize) {
    files.push_back({Short(backupName), backupSize});
  }
  void Tested(patcher::BackupVerdict verdict) { files.back().Verdict = static_cast<int>(verdict); }
  void TestEnds() { ++ends; }
  void RescanAfterTest(int number, bool targetEqual) { rescans.push_back({number, targetEqual}); }
  void CopyBegins(int from, int to) { copy = {from, to}; }
  void Copying(const std::string& origin, std::int64_t size) {
    files.push_back({Short(origin), size});
  }
  void Copied(patcher::CopyVerdict verdict) { files.back().Verdict = static_cast<int>(verdict); }
  void CopyEnds() { ++ends; }
  void RescanAfterCopy(bool copiedAny) { rescans.push_back({-1, copiedAny}); }
  patcher::Ending Ask(const patcher::Question& question) override {
    if (const auto* onlyCopy = std::get_if<patcher::question::ReplacingOnlyCopy>(&question)) {
      onlyCopies.push_back(onlyCopy->Number);
      return {};
    }
    return Asked();  // deleting all backups, or replacing the sources
  }
  void Told(const patcher::WriteEvent& event) override {
    namespace write = patcher::write;
    std::visit(
        patcher::Cases{
            [&](const patcher::RefusedTransfer& e) { refusals.push_back(e.Refusal); },
            [&](const patcher::UnopenedFile& e) {
              stops.push_back("CannotOpen " + Short(e.Name) + " as " + std::string(e.Role.Role));
            },
            [&](const write::WriteFailed& e) {
              stops.push_back("WriteFailed " + Short(e.Failure.File));
            },
            [&](const write::NoRecordPlace& e) {
              stops.push_back("NoRecordPlace " + std::to_string(e.Number));
            },
            [&](const write::CompanionOfRun& e) {
              stops.push_back("SourceCompanionOfRun " + Short(e.Name));
            },
            [&](const patcher::BackupCollision& e) {
              stops.push_back("BackupCollision " + Short(e.Name) + " is " + std::string(e.Role) +
                              " of " + std::to_string(e.Number));
            },
        },
        event);
  }

  int questions = 0;
  int ends = 0;
  std::vector<std::string> notBackups;
  std::vector<File> deleted;  // Verdict: 1 deleted, 0 not
  std::vector<File> files;
  std::vector<Rescanned> rescans;
  std::pair<int, int> copy{0, 0};
  std::vector<patcher::TargetRefusal> refusals;
  std::vector<int> onlyCopies;     // the backups the only-copy question was about
  std::vector<std::string> stops;  // the WriteReport events, in words of this test

 private:
  patcher::Ending Asked() {
    ++questions;
    return {};
  }
  static std::string Short(const std::string& name) { return fs::path(name).filename().string(); }
};

int AsInt(patcher::BackupVerdict verdict) {
  return static_cast<int>(verdict);
}
int AsInt(patcher::CopyVerdict verdict) {
  return static_cast<int>(verdict);
}

class BackupCommandsTest : public ::testing::Test {
 protected:
  void SetUp() override { Start({}, "+0"); }
  void TearDown() override { held_.ReleaseAll(); }

  // A fresh run: batch request (empty: interactive) and the lines typed at the console.
  void Start(std::vector<std::string> input, std::string batchRequest) {
    check_ = {};
    held_ = {};
    rescan_.reset();
    recorded_ = {};
    plan_ = {};
    target_ = {};
    words_.reset();
    run_.reset();
    console_ = std::make_unique<RecordingConsole>(std::move(input));
    run_ = std::make_unique<patcher::RunContext>(
        *console_, patcher::RunOptions{.BatchRequest = std::move(batchRequest)});
    words_ = std::make_unique<patcher::BackupTranscript>(Job());
    pauses_.clear();
    run_->Pause = [this](int milliseconds) {
      pauses_.push_back(milliseconds);
      textAtPause_ = Text();
    };
  }

  std::string Path(const std::string& name) const { return (dir_ / name).string(); }

  void Write(const std::string& name, const std::string& bytes) const {
    std::ofstream(Path(name), std::ios::binary | std::ios::trunc) << bytes;
  }
  std::optional<std::string> Read(const std::string& name) const {
    std::ifstream in(Path(name), std::ios::binary);
    if (!in) return std::nullopt;
    return std::string(std::istreambuf_iterator<char>(in), {});
  }

  // A source entry as the check pass leaves it: Size measured, its stream not held.
  void AddSource(const std::string& name, std::int64_t offset, const std::string& bytes) {
    Write(name, bytes);
    patcher::SourceEntry entry;
    entry.Name = Path(name);
    entry.Offset = offset;
    entry.Size = static_cast<std::int64_t>(bytes.size());
    plan_.Sources.push_back(std::move(entry));
    check_.Sources.emplace_back();
    held_ = patcher::HeldSources(plan_.Sources.size());
  }

  // Over the target "12345678": backup 4 of "a.bin" is equal, of "b.bin" different, and of the
  // empty "c.bin" empty.
  void AddSourcesWithEqualDifferentAndEmptyBackup4() {
    SetFileTarget("12345678");
    AddSource("a.bin", 0, "ab");
    AddSource("b.bin", 2, "cd");
    AddSource("c.bin", 4, "");
    Write("a.bin.4", "12");
    Write("b.bin.4", "xx");
    Write("c.bin.4", "");
  }

  // Holds the source of entry `index` as the check pass holds one that the commit writes.
  void HoldSource(std::size_t index) {
    auto source = platform::FileStream::Open(plan_.Sources[index].Name, platform::FileAccess::Read,
                                             platform::FileShare::DenyWrite,
                                             platform::FileDisposition::OpenExisting);
    ASSERT_TRUE(source) << source.Error().message();
    held_.Hold(index, std::move(*source));
  }

  patcher::PatchJob Job() { return {*run_, plan_, target_}; }
  patcher::BackupReport& Words() { return *words_; }

  void SetFileTarget(const std::string& bytes) {
    Write("target.bin", bytes);
    auto stream = platform::FileStream::Open(Path("target.bin"), platform::FileAccess::Read,
                                             platform::FileShare::DenyNone,
                                             platform::FileDisposition::OpenExisting);
    ASSERT_TRUE(stream) << stream.Error().message();
    target_.Bytes = patcher::MakeFileTarget(std::move(*stream));
    target_.Pid = 0;
  }

  // Runs the command; what it returns for the check to do again is kept in rescan_, an end of
  // the run is drawn as the run's top draws it.
  Outcome Run(const std::function<patcher::Step<patcher::Rescan>()>& command) {
    const patcher::Step<patcher::Rescan> done = command();
    if (!done.Ended()) {
      rescan_ = *done;
      return {Outcome::kReturned};
    }
    const int exitCode = patcher::DrawRunEnd(*run_, done.End());
    if (std::holds_alternative<patcher::Failed>(done.End())) return {Outcome::kFailed};
    return {Outcome::kFinished, exitCode};
  }

  std::string Text() const { return console_->Text(); }

  void ExpectNoStreamsHeld() const {
    for (std::size_t index = 0; index < plan_.Sources.size(); ++index) {
      EXPECT_FALSE(held_.Holds(index)) << plan_.Sources[index].Name;
    }
  }

  // The rescan pause: one of 1500 ms, after everything the command prints.
  void ExpectOneRescanPauseLast() const {
    EXPECT_EQ(pauses_, std::vector<int>{1500});
    EXPECT_EQ(textAtPause_, Text());
  }

  testing_support::ScratchDir scratch_;  // also the current directory meanwhile
  fs::path dir_ = scratch_.Path();
  std::unique_ptr<RecordingConsole> console_;
  std::unique_ptr<patcher::RunContext> run_;
  std::unique_ptr<patcher::BackupTranscript> words_;
  patcher::PatchPlan plan_;
  patcher::ResolvedTarget target_;
  patcher::CheckResult check_;
  patcher::HeldSources held_;
  std::optional<patcher::Rescan> rescan_;  // what the last command asked the check to do again
  RecordedBackups recorded_;               // for the tests of what the commands tell
  std::vector<int> pauses_;                // the pauses the run asked for, in milliseconds
  std::string textAtPause_;
};

// --- Delete all --------------------------------------------------------------------------------

TEST_F(BackupCommandsTest, DeleteRemovesEveryNumberedBackupAndKeepsTheSources) {
  Start({}, "--");
  AddSource("a.bin", 0, "AAAA");
  AddSource("b.bin", 4, "BB");
  for (const char* name : {"a.bin.0", "a.bin.2", "b.bin.0", "b.bin.2", "b.bin.5"}) Write(name, "x");

  const Outcome outcome = Run([&] { return patcher::DeleteAllBackups(Job(), held_, Words()); });

  EXPECT_EQ(outcome.kind, Outcome::kFinished);
  EXPECT_EQ(outcome.exitCode, 0);
  EXPECT_EQ(Text(),
            "\nWARNING: really remove all backup files? Press ENTER to procced...\n"
            "[auto continue]\n"
            "   Deleting: \"" +
                Path("a.bin.0") +
                "\" - OK\n"
                "   Deleting: \"" +
                Path("a.bin.2") +
                "\" - OK\n"
                "   Deleting: \"" +
                Path("b.bin.0") +
                "\" - OK\n"
                "   Deleting: \"" +
                Path("b.bin.2") +
                "\" - OK\n"
                "   Deleting: \"" +
                Path("b.bin.5") +
                "\" - OK\n"
                "\n[backup files deleted, exiting]\n\n");
  for (const char* name : {"a.bin.0", "a.bin.2", "b.bin.0", "b.bin.2", "b.bin.5"}) {
    EXPECT_FALSE(fs::exists(Path(name))) << name;
  }
  EXPECT_EQ(Read("a.bin"), "AAAA");
  EXPECT_EQ(Read("b.bin"), "BB");
  EXPECT_EQ(console_->Reads(), 0);
}

// The question before deleting: "n" or "no" (any case, blanks around) keeps every backup; the
// end of the input is no answer; any other line goes on.
TEST_F(BackupCommandsTest, DeleteAsksBeforeItDeletes) {
  struct Answer {
    std::vector<std::string> typed;
    bool deletes;
    const char* ending;  // the last words on the screen
  };
  const std::vector<Answer> answers = {
      {{""}, true, "[backup files deleted, exiting]\n\n"},
      {{"yes"}, true, "[backup files deleted, exiting]\n\n"},
      {{"nope"}, true, "[backup files deleted, exiting]\n\n"},
      {{"n"}, false, "Cancelled, nothing changed.\n\n"},
      {{"no"}, false, "Cancelled, nothing changed.\n\n"},
      {{" No\t"}, false, "Cancelled, nothing changed.\n\n"},
      {{"N"}, false, "Cancelled, nothing changed.\n\n"},
      {{}, false, "Error: No input, exiting!\n\n(press ENTER to exit)\n"},
  };
  for (const Answer& answer : answers) {
    SCOPED_TRACE(answer.typed.empty() ? "end of input" : answer.typed[0]);
    Start(answer.typed, "");
    AddSource("a.bin", 0, "AAAA");
    Write("a.bin.0", "x");

    const Outcome outcome = Run([&] { return patcher::DeleteAllBackups(Job(), held_, Words()); });

    EXPECT_EQ(outcome.kind, answer.typed.empty() ? Outcome::kFailed : Outcome::kFinished);
    EXPECT_EQ(outcome.exitCode, 0);
    EXPECT_EQ(fs::exists(Path("a.bin.0")), !answer.deletes);
    EXPECT_TRUE(Text().ends_with(answer.ending)) << Text();
    EXPECT_EQ(Text().find("[auto continue]"), std::string::npos);
  }
}

// --- Test --------------------------------------------------------------------------------------

struct TestCase {
  const char* label;
  std::string source;
  std::string backup;  // backup 0 of the source
  std::string verdict;
  const char* finalMessage;  // nullptr: the test fails
};

class BackupTestVerdicts : public BackupCommandsTest,
                           public ::testing::WithParamInterface<TestCase> {};

// The target holds "12345678"; the source sits at offset 2, over "3456".
TEST_P(BackupTestVerdicts, ComparesTheSourcesBytesOfTheBackupWithTheTarget) {
  const TestCase& test = GetParam();
  SetFileTarget("12345678");
  AddSource("a.bin", 2, test.source);
  Write("a.bin.0", test.backup);

  const Outcome outcome = Run([&] { return patcher::TestBackup(Job(), 0, Words()); });

  const std::string line =
      "   Test: \"" + Path("a.bin.0") + "\" (size: " + std::to_string(test.backup.size()) + ") - ";
  if (test.finalMessage == nullptr) {
    EXPECT_EQ(outcome.kind, Outcome::kFailed);
    EXPECT_EQ(Text(), line + transcript::PlainFailBatch("testing FAILED!"));
    // The target file's failed read, in the system's words.
    EXPECT_EQ(console_->DiagnosticLines(),
              std::vector<std::string>{"Tavrolinde: " +
                                       std::make_error_code(std::errc::io_error).message()});
    return;
  }
  EXPECT_EQ(outcome.kind, Outcome::kFinished);
  EXPECT_EQ(outcome.exitCode, 0);
  EXPECT_EQ(Text(), line + test.verdict + "\n\n\n" + test.finalMessage + "\n\n");
  EXPECT_TRUE(pauses_.empty());  // a batch run ends instead of checking again
  ExpectNoStreamsHeld();
}

INSTANTIATE_TEST_SUITE_P(
    Cases, BackupTestVerdicts,
    ::testing::Values(
        TestCase{"Equal", "ABCD", "3456", "equal", "Target is equal to backup 0, exiting."},
        TestCase{"Different", "ABCD", "3457", "OK", "Target is different than backup 0, exiting."},
        TestCase{"EmptyBackupIsSkipped", "ABCD", "", "skipped",
                 "Target is equal to backup 0, exiting."},
        // Only the source's own bytes are compared; the rest of the backup is still read.
        TestCase{"LongerBackupComparesSizeBytes", "AB", "34xx", "equal",
                 "Target is equal to backup 0, exiting."},
        // A backup shorter than the source cannot hold the source's bytes: different, even when
        // its bytes match the start of the target.
        TestCase{"ShorterBackupIsDifferent", "ABCD", "34", "OK",
                 "Target is different than backup 0, exiting."},
        // The target file ends before the last byte of the backup.
        TestCase{"BackupReachingPastTheTargetFails", "AB", "345678x", "", nullptr}),
    [](const auto& test) { return std::string(test.param.label); });

TEST_F(BackupCommandsTest, TestSummarySaysDifferentWhenAnySourceDiffers) {
  Start({}, "+4");
  AddSourcesWithEqualDifferentAndEmptyBackup4();

  const Outcome outcome = Run([&] { return patcher::TestBackup(Job(), 4, Words()); });

  EXPECT_EQ(outcome.kind, Outcome::kFinished);
  EXPECT_EQ(Text(), "   Test: \"" + Path("a.bin.4") +
                        "\" (size: 2) - equal\n"
                        "   Test: \"" +
                        Path("b.bin.4") +
                        "\" (size: 2) - OK\n"
                        "   Test: \"" +
                        Path("c.bin.4") +
                        "\" (size: 0) - skipped\n"
                        "\n\nTarget is different than backup 4, exiting.\n\n");
}

TEST_F(BackupCommandsTest, TestOfAMissingBackupFails) {
  SetFileTarget("12345678");
  AddSource("a.bin", 0, "ab");

  const Outcome outcome = Run([&] { return patcher::TestBackup(Job(), 0, Words()); });

  EXPECT_EQ(outcome.kind, Outcome::kFailed);
  EXPECT_EQ(Text(), transcript::PlainFailBatch("testing FAILED!"));
  EXPECT_EQ(console_->DiagnosticLines(),
            std::vector<std::string>{
                "Tavrolinde: \"" + Path("a.bin.0") + "\" cannot be opened: " +
                std::make_error_code(std::errc::no_such_file_or_directory).message()});
}

// A test changes nothing: the sources stay held, and only the comparison is run again.
TEST_F(BackupCommandsTest, InteractiveTestReturnsForARescanWithTheSourcesStillHeld) {
  Start({}, "");
  SetFileTarget("12345678");
  AddSource("a.bin", 0, "ab");
  Write("a.bin.0", "12");
  HoldSource(0);

  const Outcome outcome = Run([&] { return patcher::TestBackup(Job(), 0, Words()); });

  EXPECT_EQ(outcome.kind, Outcome::kReturned);
  EXPECT_EQ(Text(), "   Test: \"" + Path("a.bin.0") +
                        "\" (size: 2) - equal\n\n"
                        "Target is equal to backup 0; rescanning files again:\n" +
                        kSeparator + "\n");
  using Piece = RecordingConsole::Piece;
  const auto& pieces = console_->Pieces();
  ASSERT_GE(pieces.size(), 5u);
  EXPECT_EQ(std::vector<Piece>(pieces.end() - 5, pieces.end()),
            (std::vector<Piece>{{patcher::White, "Target "},
                                {patcher::LightGreen, "is equal"},
                                {patcher::White, " to backup 0; "},
                                {patcher::LightCyan, "rescanning files again:\n"},
                                {patcher::LightGreen, kSeparator + "\n"}}));
  ExpectOneRescanPauseLast();
  EXPECT_TRUE(held_.Holds(0));
  EXPECT_EQ(rescan_, patcher::Rescan{});
  EXPECT_EQ(console_->Reads(), 0);
}

// --- Copy --------------------------------------------------------------------------------------

TEST_F(BackupCommandsTest, CopyFromTheSourcesCreatesMissingBackups) {
  Start({}, "+-3");
  AddSource("a.bin", 0, "AAAA");
  AddSource("b.bin", 4, "");
  AddSource("c.bin", 8, "CC");

  const Outcome outcome = Run(
      [&] { return patcher::CopyBackup(Job(), held_, check_, patcher::kSourceFiles, 3, Words()); });

  EXPECT_EQ(outcome.kind, Outcome::kFinished);
  EXPECT_EQ(outcome.exitCode, 0);
  EXPECT_EQ(Text(),
            "Copy source files to backup 3...\n\n"
            "   Copy: \"" +
                Path("a.bin") +
                "\" (size: 4) - OK\n"
                "   Copy: \"" +
                Path("b.bin") +
                "\" (size: 0) - skipped\n"
                "   Copy: \"" +
                Path("c.bin") +
                "\" (size: 2) - OK\n"
                "\n\nSuccefully copied, exiting.\n\n");
  EXPECT_EQ(Read("a.bin.3"), "AAAA");
  EXPECT_EQ(Read("b.bin.3"), "");  // created by the opening stage, not written
  EXPECT_EQ(Read("c.bin.3"), "CC");
}

TEST_F(BackupCommandsTest, CopyOverAnEqualBackupChangesNothing) {
  Start({}, "+-3");
  AddSource("a.bin", 0, "AAAA");
  Write("a.bin.3", "AAAA");

  const Outcome outcome = Run(
      [&] { return patcher::CopyBackup(Job(), held_, check_, patcher::kSourceFiles, 3, Words()); });

  EXPECT_EQ(outcome.kind, Outcome::kFinished);
  EXPECT_EQ(Text(),
            "Copy source files to backup 3...\n\n"
            "   Copy: \"" +
                Path("a.bin") +
                "\" (size: 4) - equal\n"
                "\n\nNo changes made, exiting:\n\n");
}

struct CopyCase {
  const char* label;
  std::string origin;       // backup 1
  std::string destination;  // backup 2 before the copy, when it exists
  bool destinationExists;
  std::string expected;  // backup 2 after the copy
};

class CopyResults : public BackupCommandsTest, public ::testing::WithParamInterface<CopyCase> {};

// The source has 4 bytes; the copy writes exactly the origin's first 4 bytes.
TEST_P(CopyResults, DestinationHoldsTheOriginsFirstSizeBytes) {
  const CopyCase& test = GetParam();
  Start({}, "+12");
  AddSource("a.bin", 0, "SSSS");
  Write("a.bin.1", test.origin);
  if (test.destinationExists) Write("a.bin.2", test.destination);

  const Outcome outcome =
      Run([&] { return patcher::CopyBackup(Job(), held_, check_, 1, 2, Words()); });

  EXPECT_EQ(outcome.kind, Outcome::kFinished);
  EXPECT_EQ(Text(),
            "Copy backup 1 to 2...\n\n"
            "   Copy: \"" +
                Path("a.bin.1") +
                "\" (size: 4) - OK\n"
                "\n\nSuccefully copied, exiting.\n\n");
  EXPECT_EQ(Read("a.bin.2"), test.expected);
  EXPECT_TRUE(pauses_.empty());
  ExpectNoStreamsHeld();
}

INSTANTIATE_TEST_SUITE_P(
    Cases, CopyResults,
    ::testing::Values(CopyCase{"Missing", "1234", "", false, "1234"},
                      CopyCase{"SameSizeDifferent", "1234", "abcd", true, "1234"},
                      CopyCase{"Longer", "1234", "abcdefgh", true, "1234"},
                      CopyCase{"Shorter", "1234", "ab", true, "1234"},
                      CopyCase{"LongerOrigin", "123456", "abcd", true, "1234"}),
    [](const auto& test) { return std::string(test.param.label); });

// An origin shorter than the source fails before any destination is touched, whatever the
// destination's size: the destinations of the sources before it keep their bytes too.
TEST_F(BackupCommandsTest, CopyFromATooShortOriginFailsBeforeAnythingChanges) {
  for (const std::string destination : {"abcd", "abcdefgh", "ab"}) {
    SCOPED_TRACE(destination);
    Start({}, "+12");
    AddSource("a.bin", 0, "SS");
    AddSource("b.bin", 2, "SSSS");
    Write("a.bin.1", "11");
    Write("a.bin.2", "xx");
    Write("b.bin.1", "123");
    Write("b.bin.2", destination);

    const Outcome outcome =
        Run([&] { return patcher::CopyBackup(Job(), held_, check_, 1, 2, Words()); });

    EXPECT_EQ(outcome.kind, Outcome::kFailed);
    EXPECT_EQ(Text(), "Copy backup 1 to 2...\n\n" + transcript::PlainFailBatch("copying FAILED!"));
    EXPECT_EQ(Read("a.bin.2"), "xx");
    EXPECT_EQ(Read("b.bin.2"), destination);
  }
}

TEST_F(BackupCommandsTest, CopyFromAMissingOriginFailsInTheOpeningStage) {
  Start({}, "+42");
  AddSource("a.bin", 0, "SS");
  AddSource("b.bin", 2, "SS");
  Write("a.bin.4", "11");

  const Outcome outcome =
      Run([&] { return patcher::CopyBackup(Job(), held_, check_, 4, 2, Words()); });

  EXPECT_EQ(outcome.kind, Outcome::kFailed);
  EXPECT_EQ(Text(),
            "Copy backup 4 to 2...\n\n" +
                transcript::PlainFailBatch("failed to handle \"" + Path("b.bin.4") + "\"(/.2)"));
  EXPECT_FALSE(fs::exists(Path("a.bin.2")));  // no destination is left behind
  EXPECT_FALSE(fs::exists(Path("b.bin.2")));
}

TEST_F(BackupCommandsTest, CopyIntoTheSourcesWarnsFirst) {
  Start({}, "+6-");
  SetFileTarget("0123");  // the copy compares the sources with it
  AddSource("a.bin", 0, "SSSS");
  Write("a.bin.6", "6666");

  const Outcome outcome = Run(
      [&] { return patcher::CopyBackup(Job(), held_, check_, 6, patcher::kSourceFiles, Words()); });

  EXPECT_EQ(outcome.kind, Outcome::kFinished);
  EXPECT_EQ(Text(),
            "WARNING: this will replace current patch data files! Press ENTER to procced...\n"
            "[auto continue]\n"
            "Copy backup 6 to source files...\n\n"
            "   Copy: \"" +
                Path("a.bin.6") +
                "\" (size: 4) - OK\n"
                "\n\nSuccefully copied, exiting.\n\n");
  EXPECT_EQ(Read("a.bin"), "6666");
  using Piece = RecordingConsole::Piece;
  const auto& pieces = console_->Pieces();
  ASSERT_GE(pieces.size(), 3u);
  EXPECT_EQ(pieces[0], (Piece{patcher::LightRed, "WARNING: "}));
  EXPECT_EQ(pieces[2], (Piece{patcher::LightCyan, "[auto continue]\n"}));
}

TEST_F(BackupCommandsTest, InteractiveCopyEndsOnOneLineWhenNothingChanged) {
  Start({"whatever"}, "");
  SetFileTarget("0123");  // the copy compares the sources with it
  AddSource("a.bin", 0, "SSSS");
  Write("a.bin.6", "SSSS");
  HoldSource(0);

  const Outcome outcome = Run(
      [&] { return patcher::CopyBackup(Job(), held_, check_, 6, patcher::kSourceFiles, Words()); });

  EXPECT_EQ(outcome.kind, Outcome::kReturned);
  EXPECT_EQ(console_->Reads(), 1);
  EXPECT_EQ(Text(),
            "WARNING: this will replace current patch data files! Press ENTER to procced...\n"
            "Copy backup 6 to source files...\n\n"
            "   Copy: \"" +
                Path("a.bin.6") +
                "\" (size: 4) - equal\n"
                "\nNo changes made; rescanning files again:\n" +
                kSeparator + "\n");
  ExpectOneRescanPauseLast();
  // The sources were released to be replaced; the check opens them anew.
  ExpectNoStreamsHeld();
  EXPECT_EQ(rescan_, (patcher::Rescan{.SourcesReplaced = true, .BackupAdded = std::nullopt}));
}

TEST_F(BackupCommandsTest, InteractiveCopyPutsTheRescanOnItsOwnLineAfterACopy) {
  Start({}, "");
  AddSource("a.bin", 0, "SSSS");
  Write("a.bin.0", "0000");
  HoldSource(0);

  const Outcome outcome =
      Run([&] { return patcher::CopyBackup(Job(), held_, check_, 0, 1, Words()); });

  EXPECT_EQ(outcome.kind, Outcome::kReturned);
  EXPECT_EQ(Text(),
            "Copy backup 0 to 1...\n\n"
            "   Copy: \"" +
                Path("a.bin.0") +
                "\" (size: 4) - OK\n"
                "\nSuccefully copied; \nrescanning files again:\n" +
                kSeparator + "\n");
  EXPECT_EQ(Read("a.bin.1"), "0000");
  ExpectOneRescanPauseLast();
  // Only which backups are there changed: the sources stay held.
  EXPECT_TRUE(held_.Holds(0));
  EXPECT_EQ(rescan_, patcher::Rescan{.BackupAdded = 1});
}

// --- What the commands tell, without a word of their own --------------------------------------

// Only regular files are backups: a device under a backup's name stays and is told as such.
TEST_F(BackupCommandsTest, DeleteTellsEachFileAndLeavesWhatIsNoBackup) {
  Start({}, "--");
  AddSource("a.bin", 0, "AAAA");
  Write("a.bin.0", "x");
  std::error_code error;
  fs::create_symlink("/dev/null", Path("a.bin.3"), error);
  if (error || platform::TypeOf(Path("a.bin.3")) != platform::FileType::CharacterDevice) {
    GTEST_SKIP() << "no link to a character device here";
  }

  const Outcome outcome = Run([&] { return patcher::DeleteAllBackups(Job(), held_, recorded_); });

  EXPECT_EQ(outcome.kind, Outcome::kFailed);
  EXPECT_EQ(recorded_.questions, 1);
  EXPECT_EQ(recorded_.deleted, (std::vector<RecordedBackups::File>{{"a.bin.0", 0, 1}}));
  EXPECT_EQ(recorded_.notBackups, std::vector<std::string>{"a.bin.3"});
  EXPECT_TRUE(fs::is_symlink(Path("a.bin.3")));
  EXPECT_EQ(Text(), transcript::PlainFailBatch("not all backup files were deleted!"));
}

TEST_F(BackupCommandsTest, InteractiveTestTellsEachVerdictAndTheSummary) {
  using V = patcher::BackupVerdict;
  Start({}, "");
  AddSourcesWithEqualDifferentAndEmptyBackup4();

  EXPECT_EQ(Run([&] { return patcher::TestBackup(Job(), 4, recorded_); }).kind, Outcome::kReturned);

  EXPECT_EQ(recorded_.files,
            (std::vector<RecordedBackups::File>{{"a.bin.4", 2, AsInt(V::kEqual)},
                                                {"b.bin.4", 2, AsInt(V::kDiffers)},
                                                {"c.bin.4", 0, AsInt(V::kSkipped)}}));
  EXPECT_EQ(recorded_.ends, 1);
  EXPECT_EQ(recorded_.rescans, (std::vector<RecordedBackups::Rescanned>{{4, false}}));
  EXPECT_EQ(rescan_, patcher::Rescan{});
  EXPECT_EQ(Text(), "");  // the words are the front's
  EXPECT_TRUE(pauses_.empty());
}

TEST_F(BackupCommandsTest, InteractiveCopyTellsEachSourceAndWhatItAdded) {
  using V = patcher::CopyVerdict;
  Start({}, "");
  AddSource("a.bin", 0, "AA");
  AddSource("b.bin", 2, "BB");
  AddSource("c.bin", 4, "");
  Write("a.bin.5", "55");
  Write("b.bin.5", "55");
  Write("c.bin.5", "");
  Write("b.bin.9", "55");  // already the copy's bytes

  EXPECT_EQ(Run([&] { return patcher::CopyBackup(Job(), held_, check_, 5, 9, recorded_); }).kind,
            Outcome::kReturned);

  EXPECT_EQ(recorded_.copy, (std::pair<int, int>{5, 9}));
  EXPECT_EQ(recorded_.files,
            (std::vector<RecordedBackups::File>{{"a.bin.5", 2, AsInt(V::kCopied)},
                                                {"b.bin.5", 2, AsInt(V::kAlreadyThere)},
                                                {"c.bin.5", 0, AsInt(V::kSkipped)}}));
  EXPECT_EQ(recorded_.rescans, (std::vector<RecordedBackups::Rescanned>{{-1, true}}));
  EXPECT_EQ(recorded_.questions, 0);  // only a copy into the sources asks
  EXPECT_EQ(rescan_, patcher::Rescan{.BackupAdded = 9});
  EXPECT_EQ(Read("a.bin.9"), "55");
  EXPECT_EQ(Read("c.bin.9"), "");  // an empty source's backup is created empty
  EXPECT_EQ(Text(), "");
}

// A copy over a backup that holds the only copy of bytes asks the report before it replaces it.
TEST_F(BackupCommandsTest, CopyOverTheOnlyCopyAsksTheReportFirst) {
  Start({}, "+52");
  SetFileTarget("TTTT");
  AddSource("a.bin", 0, "AA");
  Write("a.bin.5", "55");
  Write("a.bin.2", "22");  // neither the target's bytes nor another backup's
  check_.BackupPresent[2] = true;

  const Outcome outcome =
      Run([&] { return patcher::CopyBackup(Job(), held_, check_, 5, 2, recorded_); });

  EXPECT_EQ(outcome.kind, Outcome::kFinished);
  EXPECT_EQ(recorded_.onlyCopies, std::vector<int>{2});
  EXPECT_EQ(Read("a.bin.2"), "55");
}

// A command that stops before it changes anything tells why as an event and leaves every file.
struct StopCase {
  const char* label;
  const char* secondSource;  // its name; "" for none
  const char* directory;     // made where the copy writes; "" for none
  bool deleteAll;            // "--", else "+52"
  const char* stop;
};

class StopsBeforeAnyChange : public BackupCommandsTest,
                             public ::testing::WithParamInterface<StopCase> {};

TEST_P(StopsBeforeAnyChange, TellsWhyAndChangesNothing) {
  const StopCase& c = GetParam();
  Start({}, c.deleteAll ? "--" : "+52");
  AddSource("a.bin", 0, "AA");
  Write("a.bin.5", "55");
  const std::string second = c.secondSource;
  if (!second.empty()) AddSource(second, 2, "BB");
  if (*c.directory != '\0') fs::create_directory(Path(c.directory));

  const Outcome outcome = Run([&]() -> patcher::Step<patcher::Rescan> {
    if (c.deleteAll) return patcher::DeleteAllBackups(Job(), held_, recorded_);
    return patcher::CopyBackup(Job(), held_, check_, 5, 2, recorded_);
  });

  EXPECT_EQ(outcome.kind, Outcome::kFailed);
  EXPECT_EQ(recorded_.stops, std::vector<std::string>{c.stop});
  EXPECT_EQ(recorded_.questions, 0);
  EXPECT_EQ(Read("a.bin"), "AA");
  EXPECT_EQ(Read("a.bin.5"), "55");
  if (!second.empty()) {
    EXPECT_EQ(Read(second), "BB");
  }
  if (*c.directory != '\0') {
    EXPECT_TRUE(fs::is_directory(Path(c.directory)));
  }
}

INSTANTIATE_TEST_SUITE_P(
    Stops, StopsBeforeAnyChange,
    ::testing::Values(StopCase{"CopyOntoASource", "a.bin.2", "", false,
                               "BackupCollision a.bin.2 is a source file of 2"},
                      StopCase{"DeleteOfASource", "a.bin.0", "", true,
                               "BackupCollision a.bin.0 is a source file of 0"},
                      StopCase{"CopyOntoADirectory", "", "a.bin.2", false,
                               "CannotOpen a.bin.2 as a backup"}),
    [](const auto& test) { return std::string(test.param.label); });

}  // namespace
