// Commit, restore and rebuild on a file target, in-process: what the steps report (events, with
// no console), and through their transcript the words, target bytes, backup contents and exit
// codes.

#include "patcher/steps/commit.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <optional>
#include <string>
#include <system_error>
#include <variant>
#include <vector>

#include "patcher/files/open.h"
#include "patcher/outcomes.h"
#include "patcher/steps/leftovers.h"
#include "patcher/steps/writing.h"
#include "platform/file_stream.h"
#include "platform/files.h"
#include "tests/unit/event_recorder.h"
#include "tests/unit/failing_target.h"
#include "tests/unit/patcher_transcript.h"
#include "tests/unit/scratch_dir.h"
#include "tests/unit/tagging_console.h"

namespace {

using namespace transcript;

namespace fs = std::filesystem;
using platform::FileAccess;
using platform::FileDisposition;
using platform::FileShare;
using platform::FileStream;
using testing_support::TaggingConsole;

constexpr int kFailed = -1;  // the run ended on an error

// Every test works in a fresh directory of its own, so that the sources have short names.
class CarryOut : public ::testing::Test {
 protected:
  void TearDown() override {
    state_.reset();  // closes every stream before the files go
    fs::permissions(dir_, fs::perms::owner_all, fs::perm_options::add);
  }

  static void WriteFile(const std::string& name, const std::string& bytes) {
    std::ofstream(name, std::ios::binary) << bytes;
  }
  // The record of a restore of backup 1 that was stopped after it kept the target's first two
  // bytes in "a.bin.1.before"; returns the record's name.
  std::string WriteStoppedRestoreRecord() {
    const patcher::RecordFacts facts =
        patcher::MakeRecordFacts("restore", 1, state_->plan, state_->target);
    const std::string record =
        patcher::RecordPlaces(state_->plan, 1, state_->target, patcher::RecordKind::kRestore)
            .front();
    WriteFile(record, patcher::RecordText(facts, {"a.bin.1.before"}, {{0, 2}}));
    return record;
  }
  static std::string ReadFile(const std::string& name) {
    std::ifstream file(name, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(file), {});
  }
  static std::unique_ptr<FileStream> Open(const std::string& name, FileAccess access,
                                          FileShare share) {
    auto stream = FileStream::Open(name, access, share, FileDisposition::OpenExisting);
    if (!stream) {
      ADD_FAILURE() << name << ": " << stream.Error().message();
      return nullptr;
    }
    return std::move(*stream);
  }

  // What the steps before the carrying out hand to it.
  struct Carry {
    Carry(TaggingConsole& console, patcher::RunOptions options)
        : run(console, std::move(options)) {}
    patcher::RunContext run;
    patcher::PatchPlan plan;
    patcher::ResolvedTarget target;
    patcher::InterruptedCommits interrupted{};
    patcher::CheckResult check;
    // The sources that the check pass holds, one per entry (null: not held); handed to the
    // carrying out as HeldSources.
    std::vector<std::unique_ptr<FileStream>> held;
  };

  // A run as the check pass leaves it: the target file open, `batch` as the batch request of
  // the run's options.
  void NewRun(const std::string& targetBytes, std::vector<std::string> typed = {},
              const std::string& batch = "*", patcher::RunOptions options = {}) {
    state_.reset();
    console_ = std::make_unique<TaggingConsole>(std::move(typed));
    options.BatchRequest = batch;
    state_ = std::make_unique<Carry>(*console_, std::move(options));
    WriteFile("target.bin", targetBytes);
    state_->target.Name = "./target.bin";
    state_->target.Bytes =
        patcher::MakeFileTarget(Open("target.bin", FileAccess::ReadWrite, FileShare::DenyWrite));
    state_->target.Writable = true;
    state_->check.NoChanges = true;
  }

  // A source at `offset`; `differs` keeps its stream open as the check pass does for "OK".
  void AddSource(const std::string& name, std::int64_t offset, const std::string& bytes,
                 bool differs) {
    WriteFile(name, bytes);
    patcher::SourceEntry entry;
    entry.Name = name;
    entry.Offset = offset;
    entry.Size = static_cast<std::int64_t>(bytes.size());
    patcher::SourceCheck check;
    // As the check pass notes a file target's bytes at the source's place: all of them.
    const std::string target = ReadFile("target.bin");
    const std::int64_t address = state_->plan.BaseOffset + offset;
    if (address >= 0 && address + entry.Size <= static_cast<std::int64_t>(target.size())) {
      check.SeenBytes = entry.Size;
      check.SeenDigest = patcher::ContinueBlockDigest(0, target.data() + address, entry.Size);
    }
    if (differs) {
      check.Differs = true;
      state_->check.ChangeBytes += entry.Size;
      state_->check.NoChanges = false;
    }
    state_->plan.Sources.push_back(std::move(entry));
    state_->check.Sources.push_back(std::move(check));
    state_->held.emplace_back();
    if (differs) Hold(state_->held.size() - 1);
  }

  // Marks source `index` for writing, as forced mode and a two-patch run do for equal ones too.
  void Hold(std::size_t index) {
    state_->check.Sources[index].Write = true;
    state_->held[index] =
        Open(state_->plan.Sources[index].Name, FileAccess::Read, FileShare::DenyWrite);
  }

  // Whether another opener could now have the file to itself: the run holds it no longer (on
  // POSIX the share modes are advisory locks, which only an exclusive opener meets).
  static bool FreeForExclusiveUse(const std::string& name) {
    return static_cast<bool>(FileStream::Open(name, FileAccess::ReadWrite, FileShare::Exclusive,
                                              FileDisposition::OpenExisting));
  }

  void FindInterrupted() {
    patcher::Step<patcher::InterruptedCommits> found =
        patcher::FindInterruptedCommits({state_->run, state_->plan, state_->target});
    ASSERT_FALSE(found.Ended());
    state_->interrupted = *found;
  }

  // The sources held so far, handed over as the carrying out takes them.
  patcher::HeldSources TakeHeld() {
    patcher::HeldSources held(state_->held.size());
    for (std::size_t index = 0; index < state_->held.size(); ++index) {
      if (state_->held[index]) held.Hold(index, std::move(state_->held[index]));
    }
    return held;
  }

  // Carries out the command; the exit code, or kFailed.
  int Run(int selectedBackup, bool restore) {
    const patcher::RunEnd end =
        patcher::CarryOutCommand({state_->run, state_->plan, state_->target}, state_->interrupted,
                                 state_->check, TakeHeld(), {selectedBackup, restore});
    const int exitCode = patcher::DrawRunEnd(state_->run, end);
    return std::holds_alternative<patcher::Failed>(end) ? kFailed : exitCode;
  }

  // The target becomes a process (id 4242, in the process list unless `processRuns` is false)
  // that refuses writes from `address` on.
  void RefuseWritesFrom(std::int64_t address, bool processRuns = true);

  // Carries out the command with `report` in place of the transcript.
  patcher::RunEnd RunReportingTo(patcher::CommitReport& report, int selectedBackup, bool restore) {
    return patcher::CarryOutCommand({state_->run, state_->plan, state_->target},
                                    state_->interrupted, state_->check, TakeHeld(),
                                    {selectedBackup, restore}, report);
  }

  const std::string& Transcript() const { return console_->Tagged(); }

  testing_support::ScratchDir scratch_;  // also the current directory meanwhile
  fs::path dir_ = scratch_.Path();
  std::unique_ptr<TaggingConsole> console_;
  std::unique_ptr<Carry> state_;
};

using patcher::Announcement;
using patcher::LineVerdict;
using patcher::RollBack;
using patcher::SourceAction;
using patcher::TargetRefusal;

// One line as the report heard it: its start, then a verdict (none when it stopped).
struct Line {
  SourceAction Action;
  std::string File;
  std::int64_t Address;
  std::optional<LineVerdict> Verdict;
  bool operator==(const Line&) const = default;
};

struct RollBackDone {
  RollBack What;
  int Number;
  bool Whole;
  bool operator==(const RollBackDone&) const = default;
};

// Records what the carrying out tells, as values; the only-copy question gets `OnlyCopyAnswer`.
class RecordingReport final : public patcher::CommitReport {
 public:
  std::vector<std::pair<Announcement, int>> Announced;
  patcher::Ending AnnounceAnswer;
  std::vector<Line> Lines;
  std::vector<TargetRefusal> Refusals;
  std::vector<int> OnlyCopyQuestions;
  patcher::Ending OnlyCopyAnswer;
  std::vector<patcher::WriteFailure::Kind> WriteFailures;
  std::vector<std::string> Unopened;
  std::vector<patcher::BackupCollision> Collisions;
  std::vector<std::pair<RollBack, int>> RollingBacks;
  std::vector<RollBackDone> RolledBacks;
  std::vector<patcher::commit::ProcessEnded> Ended;
  std::vector<patcher::FailureCause> Causes;  // of a failed write or put-back
  int OtherEvents = 0;

  patcher::Ending Announce(Announcement announcement, int number) override {
    Announced.emplace_back(announcement, number);
    return AnnounceAnswer;
  }
  void LineBegins(SourceAction action, const std::string& file, std::int64_t address) {
    Lines.push_back({action, file, address, std::nullopt});
  }
  void LineDone(LineVerdict verdict) { Lines.back().Verdict = verdict; }
  void Told(const patcher::CommitEvent& event) override {
    namespace commit = patcher::commit;
    std::visit(
        patcher::Cases{
            [&](const commit::LineBegins& e) { LineBegins(e.Action, e.File, e.Address); },
            [&](const commit::LineDone& e) { LineDone(e.Verdict); },
            [&](const commit::WritingFailed& e) { WritingFailed(e.Entry, e.Address, e.Cause); },
            [&](const patcher::FailedBecause& e) { FailedBecause(e.Cause); },
            [&](const commit::RollingBack& e) { RollingBack(e.What, e.Number); },
            [&](const commit::RolledBack& e) { RolledBack(e.What, e.Number, e.Whole, e.Record); },
            [&](const commit::ProcessEnded& e) { Ended.push_back(e); },
        },
        event);
  }
  patcher::Ending Ask(const patcher::Question& question) override {
    const auto* onlyCopy = std::get_if<patcher::question::ReplacingOnlyCopy>(&question);
    if (!onlyCopy) {
      ADD_FAILURE() << "a commit asks only before it replaces the only copy";
      return {};
    }
    OnlyCopyQuestions.push_back(onlyCopy->Number);
    return OnlyCopyAnswer;
  }
  void Told(const patcher::WriteEvent& event) override {
    namespace write = patcher::write;
    std::visit(patcher::Cases{
                   [&](const patcher::RefusedTransfer& e) { Refusals.push_back(e.Refusal); },
                   [&](const patcher::UnopenedFile& e) { Unopened.push_back(e.Name); },
                   [&](const write::WriteFailed& e) { WriteFailures.push_back(e.Failure.What); },
                   [&](const write::NoRecordPlace&) { ++OtherEvents; },
                   [&](const write::CompanionOfRun&) { ++OtherEvents; },
                   [&](const patcher::BackupCollision& e) { Collisions.push_back(e); },
               },
               event);
  }
  void WritingFailed(const patcher::SourceEntry&, std::int64_t,
                     const patcher::FailureCause& cause) {
    Causes.push_back(cause);
  }
  void FailedBecause(const patcher::FailureCause& cause) { Causes.push_back(cause); }
  void RollingBack(RollBack what, int number) { RollingBacks.emplace_back(what, number); }
  void RolledBack(RollBack what, int number, bool whole, const std::string&) {
    RolledBacks.push_back({what, number, whole});
  }
};

// A process target (over the bytes of a file) that refuses writes from the byte at `refuseFrom`
// on, as a process refuses memory that it does not have.
class RefusingTarget final : public patcher::Target {
 public:
  RefusingTarget(std::unique_ptr<patcher::Target> file, std::int64_t refuseFrom)
      : file_(std::move(file)), refuseFrom_(refuseFrom) {}
  bool Reaches(std::int64_t address) const override { return file_->Reaches(address); }
  platform::Result<void> Read(std::int64_t address, void* buffer, std::int64_t count) override {
    return file_->Read(address, buffer, count);
  }
  platform::Result<void> Write(std::int64_t address, const void* buffer,
                               std::int64_t count) override {
    if (address + count > refuseFrom_) return std::make_error_code(std::errc::bad_address);
    return file_->Write(address, buffer, count);
  }
  platform::Result<std::optional<std::int64_t>> Size() override {
    return std::optional<std::int64_t>();
  }
  platform::Result<void> Flush() override { return file_->Flush(); }

 private:
  std::unique_ptr<patcher::Target> file_;
  std::int64_t refuseFrom_;
};

void CarryOut::RefuseWritesFrom(std::int64_t address, bool processRuns) {
  state_->target.Bytes = std::make_unique<RefusingTarget>(std::move(state_->target.Bytes), address);
  state_->target.Pid = 4242;
  std::vector<platform::ProcessEntry> listed;
  if (processRuns) listed.push_back({4242, state_->target.Name});
  state_->run.Processes.ListProcesses = [listed] { return platform::ProcessList(listed); };
}

// --- What the steps report ------------------------------------------------------------------

// The steps decide and report; not a character reaches the console.
TEST_F(CarryOut, ACommitReportsEachLineAndPrintsNothing) {
  NewRun("0123456789ABCDEF");
  state_->plan.BaseOffset = 4;
  AddSource("a.bin", 0, "abcd", true);
  AddSource("e.bin", 2, "", false);
  AddSource("c.bin", 8, "CD", false);
  RecordingReport report;

  const patcher::RunEnd end = RunReportingTo(report, 0, false);

  EXPECT_TRUE(std::holds_alternative<patcher::Finished>(end));
  EXPECT_EQ(report.Announced,
            (std::vector<std::pair<Announcement, int>>{{Announcement::kCommit, 0}}));
  EXPECT_EQ(report.Lines,
            (std::vector<Line>{{SourceAction::kWrite, "a.bin", 4, LineVerdict::kOk},
                               {SourceAction::kBackup, "c.bin.0", 12, LineVerdict::kOk}}));
  EXPECT_TRUE(report.OnlyCopyQuestions.empty());  // no backup 0 was there to lose
  EXPECT_EQ(console_->Tagged(), "");
  EXPECT_EQ(console_->Diagnostics(), "");
  state_.reset();
  EXPECT_EQ(ReadFile("target.bin"), "0123abcd89ABCDEF");
}

TEST_F(CarryOut, TheAnnouncementFollowsTheRequestAndTheMode) {
  struct Case {
    int Backup;
    bool Restore;
    bool Forced;
    bool Differs;
    Announcement Expected;
  };
  for (const Case& c :
       {Case{0, false, false, false, Announcement::kNothingToCommit},
        Case{0, false, false, true, Announcement::kCommit},
        Case{4, false, false, false, Announcement::kCommit},
        Case{0, false, true, true, Announcement::kForcedCommit},
        Case{2, true, false, false, Announcement::kRestore},
        Case{patcher::kRebuild, false, false, false, Announcement::kRebuildSources}}) {
    SCOPED_TRACE(static_cast<int>(c.Expected));
    NewRun("0123456789", {}, "*", {.ForcedMode = c.Forced});
    AddSource("a.bin", 0, "ab", c.Differs);
    RecordingReport report;
    report.AnnounceAnswer = patcher::Cancelled{};  // nothing goes further

    const patcher::RunEnd end = RunReportingTo(report, c.Backup, c.Restore);

    EXPECT_EQ(report.Announced,
              (std::vector<std::pair<Announcement, int>>{{c.Expected, c.Backup}}));
    EXPECT_TRUE(std::holds_alternative<patcher::Cancelled>(end));
    EXPECT_TRUE(report.Lines.empty());
    state_.reset();
    EXPECT_EQ(ReadFile("a.bin"), "ab");
    EXPECT_FALSE(fs::exists("a.bin.0"));
  }
}

TEST_F(CarryOut, ARestoreReportsWrittenAndEqualLines) {
  NewRun("0123456789");
  AddSource("a.bin", 0, "ab", true);
  AddSource("b.bin", 4, "bb", false);
  WriteFile("a.bin.2", "xy");
  WriteFile("b.bin.2", "45");
  RecordingReport report;

  EXPECT_TRUE(std::holds_alternative<patcher::Finished>(RunReportingTo(report, 2, true)));

  EXPECT_EQ(report.Lines,
            (std::vector<Line>{{SourceAction::kLoad, "a.bin.2", 0, LineVerdict::kOk},
                               {SourceAction::kLoad, "b.bin.2", 4, LineVerdict::kEqual}}));
  EXPECT_EQ(console_->Tagged(), "");
}

// Backup 3 holds bytes that neither the target nor another backup holds: the report is asked
// before it is replaced, and its answer decides.
TEST_F(CarryOut, ReplacingTheOnlyCopyAsksTheReport) {
  for (const bool declined : {true, false}) {
    SCOPED_TRACE(declined);
    NewRun("0123456789");
    AddSource("a.bin", 0, "ab", true);
    WriteFile("a.bin.3", "qq");
    state_->check.BackupPresent[3] = true;
    RecordingReport report;
    if (declined) report.OnlyCopyAnswer = patcher::Cancelled{};

    const patcher::RunEnd end = RunReportingTo(report, 3, false);

    EXPECT_EQ(report.OnlyCopyQuestions, std::vector<int>{3});
    EXPECT_EQ(std::holds_alternative<patcher::Cancelled>(end), declined);
    state_.reset();
    EXPECT_EQ(ReadFile("a.bin.3"), declined ? "qq" : "01");
    EXPECT_EQ(ReadFile("target.bin"), declined ? "0123456789" : "ab23456789");
  }
}

// Backup 3 holds the target's bytes, so replacing it loses nothing; but where that cannot be
// compared (the target's read fails), the backup counts as the only copy and the report is asked.
TEST_F(CarryOut, ABackupThatCannotBeComparedCountsAsTheOnlyCopy) {
  for (const bool readFails : {false, true}) {
    SCOPED_TRACE(readFails);
    NewRun("0123456789");
    AddSource("a.bin", 0, "ab", true);
    WriteFile("a.bin.3", "01");
    state_->check.BackupPresent[3] = true;
    // The first read saves the new backup, the second compares the old one.
    if (readFails) testing_support::BreakTarget(state_->target, {.Reads = {2}});
    RecordingReport report;

    const patcher::RunEnd end = RunReportingTo(report, 3, false);

    EXPECT_TRUE(std::holds_alternative<patcher::Finished>(end));
    EXPECT_EQ(report.OnlyCopyQuestions, readFails ? std::vector<int>{3} : std::vector<int>{});
    state_.reset();
    EXPECT_EQ(ReadFile("target.bin"), "ab23456789");
  }
}

// A write that the target refuses halfway stops the line; outside forced mode the sources already
// written get backup N back.
TEST_F(CarryOut, ARefusedWriteIsReportedAndRolledBack) {
  for (const bool forced : {false, true}) {
    SCOPED_TRACE(forced);
    NewRun("0123456789", {}, "*", {.ForcedMode = forced});
    AddSource("a.bin", 0, "ab", true);
    AddSource("b.bin", 6, "xy", true);
    RefuseWritesFrom(7);
    RecordingReport report;

    const patcher::RunEnd end = RunReportingTo(report, 0, false);

    ASSERT_TRUE(std::holds_alternative<patcher::Failed>(end));
    EXPECT_EQ(std::get<patcher::Failed>(end).What, patcher::Outcome::kPatchingFailed);
    EXPECT_EQ(report.Lines, (std::vector<Line>{{SourceAction::kWrite, "a.bin", 0, LineVerdict::kOk},
                                               {SourceAction::kWrite, "b.bin", 6, std::nullopt}}));
    EXPECT_EQ(report.Refusals, std::vector<TargetRefusal>{TargetRefusal::kWriteFailed});
    if (forced) {
      EXPECT_TRUE(report.RolledBacks.empty());
    } else {
      EXPECT_EQ(report.RollingBacks,
                (std::vector<std::pair<RollBack, int>>{{RollBack::kCommit, 0}}));
      EXPECT_EQ(report.RolledBacks, (std::vector<RollBackDone>{{RollBack::kCommit, 0, true}}));
    }
    state_.reset();
    EXPECT_EQ(ReadFile("target.bin"), forced ? "ab23456789" : "0123456789");
    EXPECT_FALSE(fs::exists("a.bin.0.interrupted"));
  }
}

TEST_F(CarryOut, ARefusedRestoreGetsTheTargetsBytesBack) {
  NewRun("0123456789");
  AddSource("a.bin", 0, "ab", true);
  AddSource("b.bin", 6, "xy", true);
  WriteFile("a.bin.1", "AB");
  WriteFile("b.bin.1", "XY");
  RefuseWritesFrom(7);
  RecordingReport report;

  const patcher::RunEnd end = RunReportingTo(report, 1, true);

  ASSERT_TRUE(std::holds_alternative<patcher::Failed>(end));
  EXPECT_EQ(report.Lines, (std::vector<Line>{{SourceAction::kLoad, "a.bin.1", 0, LineVerdict::kOk},
                                             {SourceAction::kLoad, "b.bin.1", 6, std::nullopt}}));
  EXPECT_EQ(report.Refusals, std::vector<TargetRefusal>{TargetRefusal::kWriteFailed});
  EXPECT_EQ(report.RolledBacks, (std::vector<RollBackDone>{{RollBack::kRestore, 1, true}}));
  state_.reset();
  EXPECT_EQ(ReadFile("target.bin"), "0123456789");
  EXPECT_FALSE(fs::exists("a.bin.1.before"));
}

// A process that ended while a commit or a restore wrote into it took its memory along: nothing is
// put back, and the record goes with what a restore kept, so that no run advises a restore into
// a process that is gone. Forced mode keeps no record, so it removes none.
TEST_F(CarryOut, AProcessThatEndedMidwayIsNotRolledBack) {
  struct Case {
    const char* Name;
    bool Restore;
    bool Forced;
    RollBack What;
    int Number;
    std::string Record;
  };
  for (const Case& c :
       {Case{"commit", false, false, RollBack::kCommit, 0, "a.bin.0.interrupted"},
        Case{"forced", false, true, RollBack::kCommit, 0, ""},
        Case{"restore", true, false, RollBack::kRestore, 1, "a.bin.1.before.interrupted"}}) {
    SCOPED_TRACE(c.Name);
    NewRun("0123456789", {}, "*", {.ForcedMode = c.Forced});
    AddSource("a.bin", 0, "ab", true);
    AddSource("b.bin", 6, "xy", true);
    WriteFile("a.bin.1", "AB");
    WriteFile("b.bin.1", "XY");
    RefuseWritesFrom(7, false);
    RecordingReport report;

    const patcher::RunEnd end = RunReportingTo(report, c.Number, c.Restore);

    ASSERT_TRUE(std::holds_alternative<patcher::Failed>(end));
    ASSERT_EQ(report.Ended.size(), 1u);
    EXPECT_EQ(report.Ended[0].What, c.What);
    EXPECT_EQ(report.Ended[0].Pid, 4242u);
    EXPECT_EQ(report.Ended[0].Record, c.Record);
    EXPECT_EQ(report.Ended[0].RecordRemoved, !c.Record.empty());
    EXPECT_TRUE(report.RollingBacks.empty());
    EXPECT_TRUE(report.RolledBacks.empty());
    state_.reset();
    for (const char* left : {"a.bin.0.interrupted", "a.bin.1.before.interrupted", "a.bin.1.before",
                             "b.bin.1.before"}) {
      EXPECT_FALSE(fs::exists(left)) << left;
    }
    for (const char* name : {"a.bin.0", "b.bin.0", "a.bin.0.interrupted"}) fs::remove(name);
  }
}

// A file that fails while the target is written (a held source cut short since the check, the
// target's own read, write or flush) ends the command with the system's reason; a commit or a
// restore that had begun to write gives the target its bytes back.
TEST_F(CarryOut, AFileThatFailsWhileWritingEndsWithItsReason) {
  using testing_support::TargetFaults;
  const std::error_code ioError = std::make_error_code(std::errc::io_error);
  const patcher::FailureCause failed{ioError, {}};
  struct Case {
    const char* Name;
    bool Restore = false;
    bool Forced = false;
    bool CutSecondSource = false;
    TargetFaults Faults = {};
    std::vector<Line> Lines = {};
    std::vector<patcher::FailureCause> Causes = {};  // heard by the report
    std::string EndReason = {};                      // for standard error with the error block
    std::vector<RollBackDone> RolledBacks = {};
    std::string Target = {};
  };
  const Line writtenA{SourceAction::kWrite, "a.bin", 0, LineVerdict::kOk};
  const Line stoppedB{SourceAction::kWrite, "b.bin", 6, std::nullopt};
  const Case cases[] = {
      {.Name = "a held source cut short",
       .CutSecondSource = true,
       .Lines = {writtenA, stoppedB},
       .Causes = {failed},
       .RolledBacks = {{RollBack::kCommit, 0, true}},
       .Target = "0123456789"},
      // The backups' saving reads the target twice; the first write goes through.
      {.Name = "the target's write",
       .Faults = {.Writes = {2}},
       .Lines = {writtenA, stoppedB},
       .Causes = {failed},
       .RolledBacks = {{RollBack::kCommit, 0, true}},
       .Target = "0123456789"},
      {.Name = "the target's flush",
       .Faults = {.Flush = true},
       .Lines = {writtenA, {SourceAction::kWrite, "b.bin", 6, LineVerdict::kOk}},
       .EndReason = ioError.message(),
       .Target = "ab2345xy89"},
      // Forced mode reads the target again before the first write.
      {.Name = "the target's read before a forced commit",
       .Forced = true,
       .Faults = {.Reads = {1}},
       .EndReason = ioError.message(),
       .Target = "0123456789"},
      // The restore keeps the target's bytes (two reads), then loads "a.bin.1" (one read).
      {.Name = "the target's read while restoring",
       .Restore = true,
       .Faults = {.Reads = {4}},
       .Lines = {{SourceAction::kLoad, "a.bin.1", 0, LineVerdict::kOk},
                 {SourceAction::kLoad, "b.bin.1", 6, std::nullopt}},
       .Causes = {failed},
       .RolledBacks = {{RollBack::kRestore, 1, true}},
       .Target = "0123456789"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.Name);
    NewRun("0123456789", {}, "*", {.ForcedMode = c.Forced});
    AddSource("a.bin", 0, "ab", true);
    AddSource("b.bin", 6, "xy", true);
    WriteFile("a.bin.1", "AB");
    WriteFile("b.bin.1", "XY");
    std::error_code cut;
    if (c.CutSecondSource) fs::resize_file("b.bin", 1, cut);
    if (cut) continue;  // the share mode keeps others from changing a held source (Windows)
    testing_support::BreakTarget(state_->target, c.Faults);
    RecordingReport report;

    const patcher::RunEnd end = RunReportingTo(report, c.Restore ? 1 : 0, c.Restore);

    ASSERT_TRUE(std::holds_alternative<patcher::Failed>(end));
    EXPECT_EQ(std::get<patcher::Failed>(end).Reason, c.EndReason);
    EXPECT_EQ(report.Lines, c.Lines);
    EXPECT_EQ(report.Causes, c.Causes);
    EXPECT_TRUE(report.Refusals.empty());  // a file's failure is no refusal
    EXPECT_EQ(report.RolledBacks, c.RolledBacks);
    state_.reset();
    EXPECT_EQ(ReadFile("target.bin"), c.Target);
  }
}

TEST_F(CarryOut, RefusalsBeforeAnythingIsWrittenAreReportedAsValues) {
  NewRun("0123456789");
  state_->target.Writable = false;
  AddSource("a.bin", 0, "ab", true);
  RecordingReport unwritable;
  EXPECT_TRUE(std::holds_alternative<patcher::Failed>(RunReportingTo(unwritable, 0, false)));
  EXPECT_EQ(console_->DiagnosticLines(),
            std::vector<std::string>{"Tavrolinde: The target cannot be written (see the warning "
                                     "above): nothing was committed, no backup was touched."});

  NewRun("ab23456789");
  AddSource("a.bin", 0, "cd", true);
  WriteFile("a.bin.0", "01");
  WriteFile("a.bin.0.interrupted", "record");
  state_->check.BackupPresent[0] = true;
  FindInterrupted();
  RecordingReport interrupted;
  EXPECT_TRUE(std::holds_alternative<patcher::Failed>(RunReportingTo(interrupted, 0, false)));
  // After the warning that finding the leftovers gave.
  EXPECT_EQ(
      console_->DiagnosticLines().back(),
      std::string("Tavrolinde: A commit with backup 0 did not complete, so backup 0 holds the only "
                  "copy of the target's bytes from before it. Restore backup 0 first (type \"0\"), "
                  "or remove \"a.bin.0.interrupted\" if the target is known to be whole."));

  NewRun("0123456789");
  AddSource("a.bin", 0, "ab", true);
  RecordingReport missing;
  EXPECT_TRUE(std::holds_alternative<patcher::Failed>(RunReportingTo(missing, 5, true)));
  EXPECT_EQ(missing.Unopened, std::vector<std::string>{"a.bin.5"});
  EXPECT_TRUE(missing.Lines.empty());
}

// A backup name that reaches a file of the run stops a commit and a restore before they touch
// anything; the report hears which name and what it would destroy.
TEST_F(CarryOut, ABackupNameThatIsAFileOfTheRunIsReportedAsACollision) {
  for (const bool restore : {false, true}) {
    SCOPED_TRACE(restore ? "restore" : "commit");
    NewRun("0123456789");
    AddSource("a.bin", 0, "ab", true);
    AddSource("a.bin.1", 2, "cd", true);  // backup 1 of a.bin
    RecordingReport report;

    EXPECT_TRUE(std::holds_alternative<patcher::Failed>(RunReportingTo(report, 1, restore)));

    ASSERT_EQ(report.Collisions.size(), 1U);
    EXPECT_EQ(report.Collisions[0].Name, "a.bin.1");
    EXPECT_EQ(report.Collisions[0].Role, "a source file");
    EXPECT_EQ(report.Collisions[0].Number, 1);
    EXPECT_TRUE(report.Lines.empty());
    EXPECT_EQ(console_->Diagnostics(), "");
    state_.reset();
    EXPECT_EQ(ReadFile("target.bin"), "0123456789");
    EXPECT_EQ(ReadFile("a.bin.1"), "cd");
    EXPECT_FALSE(fs::exists("a.bin.1.1"));
  }
}

const std::string kBatchDone =
    "\n{Yellow}Patching done, press ENTER to exit...\n\n{Default}" + kAutoExit;

// --- Commit ---------------------------------------------------------------------------------

TEST_F(CarryOut, CommitSavesEveryPlaceAndWritesTheDifferingSources) {
  NewRun("0123456789ABCDEF");
  state_->plan.BaseOffset = 4;
  AddSource("a.bin", 0, "abcd", true);  // target "4567"
  AddSource("e.bin", 2, "", false);     // empty: no line, an empty backup
  AddSource("c.bin", 8, "CD", false);   // already in the target
  WriteFile("c.bin.0", "an older backup, longer than the source");

  EXPECT_EQ(Run(0, false), 1);

  EXPECT_EQ(
      Transcript(),
      "\n{Default}"
      "\n{Default}{Yellow}New backup name: {White}0\n{Default}"
      "\n{Default}"
      "{LightCyan}   Write: {White}\"a.bin\" to 4  - {Default}{LightGreen}OK\n{Default}"
      "{LightCyan}   Backup: {White}\"c.bin.0\" from 12  - {Default}{LightGreen}OK\n{Default}" +
          kBatchDone);
  state_.reset();
  EXPECT_EQ(ReadFile("target.bin"), "0123abcd89ABCDEF");
  EXPECT_EQ(ReadFile("a.bin.0"), "4567");
  EXPECT_EQ(ReadFile("e.bin.0"), "");
  EXPECT_TRUE(fs::exists("e.bin.0"));
  EXPECT_EQ(ReadFile("c.bin.0"), "CD");
  EXPECT_EQ(ReadFile("a.bin"), "abcd");
}

TEST_F(CarryOut, CommitWithANewBackupNameWhenNothingDiffersOnlySaves) {
  NewRun("0123456789");
  AddSource("a.bin", 1, "123", false);
  AddSource("b.bin", 6, "6789", false);

  EXPECT_EQ(Run(3, false), 1);

  EXPECT_EQ(
      Transcript(),
      "\n{Default}"
      "\n{Default}{Yellow}New backup name: {White}3\n{Default}"
      "\n{Default}"
      "{LightCyan}   Backup: {White}\"a.bin.3\" from 1  - {Default}{LightGreen}OK\n{Default}"
      "{LightCyan}   Backup: {White}\"b.bin.3\" from 6  - {Default}{LightGreen}OK\n{Default}" +
          kBatchDone);
  state_.reset();
  EXPECT_EQ(ReadFile("target.bin"), "0123456789");
  EXPECT_EQ(ReadFile("a.bin.3"), "123");
  EXPECT_EQ(ReadFile("b.bin.3"), "6789");
  EXPECT_FALSE(fs::exists("a.bin.0"));
}

TEST_F(CarryOut, EnterWithNothingToDoEndsWithoutTouchingAnything) {
  NewRun("0123456789");
  AddSource("a.bin", 1, "123", false);

  EXPECT_EQ(Run(0, false), 0);

  EXPECT_EQ(Transcript(), "\n{Default}\n{Yellow}[nothing to do, exiting]\n\n{Default}");
  EXPECT_EQ(console_->Reads(), 0);
  EXPECT_FALSE(fs::exists("a.bin.0"));
}

TEST_F(CarryOut, InteractiveCommitWaitsForEnterAtTheEnd) {
  NewRun("0000", {"whatever"}, "");
  AddSource("a.bin", 0, "11", true);

  EXPECT_EQ(Run(0, false), 1);

  EXPECT_EQ(console_->Reads(), 1);
  EXPECT_TRUE(Transcript().ends_with(
      "{LightGreen}OK\n{Default}\n{Yellow}Patching done, press ENTER to exit...\n\n{Default}"));
}

TEST_F(CarryOut, ForcedCommitTouchesNoBackupAndWritesEqualSourcesAgain) {
  NewRun("0123456789", {}, "*", {.ForcedMode = true});
  AddSource("a.bin", 0, "ab", true);
  AddSource("b.bin", 4, "45", false);
  Hold(1);
  WriteFile("b.bin.0", "old");

  EXPECT_EQ(Run(0, false), 1);

  EXPECT_EQ(Transcript(),
            "\n{Default}\n{Default}"
            "{LightCyan}   Write: {White}\"a.bin\" to 0  - {Default}{LightGreen}OK\n{Default}"
            "{LightCyan}   Write: {White}\"b.bin\" to 4  - {Default}{LightGreen}OK\n{Default}" +
                kBatchDone);
  state_.reset();
  EXPECT_EQ(ReadFile("target.bin"), "ab23456789");
  EXPECT_FALSE(fs::exists("a.bin.0"));
  EXPECT_EQ(ReadFile("b.bin.0"), "old");
}

TEST_F(CarryOut, ForcedCommitOfAnEqualSourceReallyWrites) {
  NewRun("0123456789", {}, "*", {.ForcedMode = true});
  AddSource("b.bin", 4, "45", false);  // no source differs: the check found no changes
  // The source changed since the check pass: what lands in the target shows that it was written.
  WriteFile("b.bin", "xy");
  Hold(0);

  EXPECT_EQ(Run(0, false), 1);

  state_.reset();
  EXPECT_EQ(ReadFile("target.bin"), "0123xy6789");
}

// The chosen one of two patches is written whole, with backup 0, even where the target already
// holds its bytes: that is never "nothing to do".
TEST_F(CarryOut, TheChosenOfTwoPatchesIsCommittedWhenNothingDiffers) {
  NewRun("0123456789", {}, "*", {.SecondPatchFile = "second.txt"});
  AddSource("b.bin", 4, "45", false);
  Hold(0);
  ASSERT_TRUE(state_->check.NoChanges);

  EXPECT_EQ(Run(0, false), 1);

  EXPECT_NE(Transcript().find("   Write: {White}\"b.bin\" to 4"), std::string::npos)
      << Transcript();
  state_.reset();
  EXPECT_EQ(ReadFile("b.bin.0"), "45");
  EXPECT_EQ(ReadFile("target.bin"), "0123456789");
}

// Nothing is committed into a target that the check found not writable: no backup is touched.
TEST_F(CarryOut, CommitIntoAReadOnlyTargetFailsBeforeAnyBackupIsTouched) {
  for (const bool forced : {false, true}) {
    SCOPED_TRACE(forced);
    NewRun("0123456789", {}, "*", {.ForcedMode = forced});
    state_->target.Writable = false;
    AddSource("a.bin", 2, "xy", true);
    AddSource("b.bin", 6, "zz", true);
    WriteFile("b.bin.0", "former b");

    EXPECT_EQ(Run(0, false), kFailed);

    EXPECT_TRUE(Transcript().ends_with("\n{Default}" + FailBatch("patching FAILED!")))
        << Transcript();
    EXPECT_EQ(Transcript().find("Write:"), std::string::npos);
    EXPECT_NE(console_->Diagnostics().find("cannot be written"), std::string::npos);
    state_.reset();
    EXPECT_EQ(ReadFile("target.bin"), "0123456789");
    EXPECT_FALSE(fs::exists("a.bin.0"));
    EXPECT_EQ(ReadFile("b.bin.0"), "former b");
    EXPECT_FALSE(fs::exists("a.bin.0.tmp"));
  }
}

// A failure while the backups are saved (here a source that reaches past the target's end)
// leaves every backup and the target exactly as they were.
TEST_F(CarryOut, AFailureWhileSavingLeavesEveryBackupAndTheTarget) {
  NewRun("0123456789");
  AddSource("a.bin", 0, "ab", true);
  AddSource("b.bin", 8, "xyz", true);  // reaches past the end of the target
  AddSource("c.bin", 4, "cc", true);
  WriteFile("a.bin.0", "former a");
  WriteFile("c.bin.0", "former c");

  EXPECT_EQ(Run(0, false), kFailed);

  EXPECT_TRUE(Transcript().ends_with(FailBatch("patching FAILED!"))) << Transcript();
  state_.reset();
  EXPECT_EQ(ReadFile("target.bin"), "0123456789");
  EXPECT_EQ(ReadFile("a.bin.0"), "former a");
  EXPECT_FALSE(fs::exists("b.bin.0"));
  EXPECT_EQ(ReadFile("c.bin.0"), "former c");
  for (const char* pending : {"a.bin.0.tmp", "b.bin.0.tmp", "c.bin.0.tmp", "a.bin.0.interrupted"}) {
    EXPECT_FALSE(fs::exists(pending)) << pending;
  }
}

// A run that finds the record of an interrupted commit with backup N refuses another commit with
// N (it would replace the only copy of the original bytes) and lets a restore of N clear it.
TEST_F(CarryOut, AnInterruptedCommitIsRefusedUntilItsBackupIsRestored) {
  NewRun("ab23456789");  // half patched: a.bin written, b.bin not
  AddSource("a.bin", 0, "ab", true);
  AddSource("b.bin", 4, "cd", true);
  WriteFile("a.bin.0", "01");
  WriteFile("b.bin.0", "45");
  WriteFile("a.bin.0.interrupted", "record");
  FindInterrupted();
  EXPECT_NE(console_->Diagnostics().find("may be half patched"), std::string::npos);

  EXPECT_EQ(Run(0, false), kFailed);
  EXPECT_TRUE(Transcript().ends_with(FailBatch("can`t open backup file for writing: \"a.bin.0\"")));
  EXPECT_EQ(ReadFile("a.bin.0"), "01");

  state_.reset();
  NewRun("ab23456789");
  AddSource("a.bin", 0, "ab", true);
  AddSource("b.bin", 4, "cd", true);
  FindInterrupted();
  EXPECT_EQ(Run(1, false), 1);  // another backup number is no danger to backup 0
  EXPECT_EQ(ReadFile("a.bin.0"), "01");

  state_.reset();
  NewRun("ab23456789");
  AddSource("a.bin", 0, "ab", false);
  AddSource("b.bin", 4, "cd", false);
  FindInterrupted();
  EXPECT_EQ(Run(0, true), 0);
  state_.reset();
  EXPECT_EQ(ReadFile("target.bin"), "0123456789");
  EXPECT_FALSE(fs::exists("a.bin.0.interrupted"));
}

// What finding the leftovers reports, by event and backup number, with the event's yes or no
// (a whole roll-back, a complete backup, finished renames).
struct Heard {
  std::string Event;
  int Number;
  bool Yes;
  bool operator==(const Heard&) const = default;
};

using RecordingLeftovers = EventRecorder<patcher::LeftoverEvent>;

std::vector<Heard> EventsOf(const RecordingLeftovers& report) {
  namespace leftover = patcher::leftover;
  std::vector<Heard> events;
  for (const patcher::LeftoverEvent& event : report.Heard) {
    events.push_back(std::visit(patcher::Cases{
                                    [](const leftover::FilesRemoved& e) {
                                      return Heard{"files removed", e.Number, true};
                                    },
                                    [](const leftover::OtherTargetsRecord&) {
                                      return Heard{"other target", 0, true};
                                    },
                                    [](const leftover::RestoreOfEndedProcess& e) {
                                      return Heard{"ended process", e.Number, true};
                                    },
                                    [](const leftover::RecordOfEndedProcess& e) {
                                      return Heard{"record of ended process", e.Number, true};
                                    },
                                    [](const patcher::RefusedTransfer&) {
                                      return Heard{"refused", 0, true};
                                    },
                                    [](const patcher::FailedBecause&) {
                                      return Heard{"failed", 0, true};
                                    },
                                    [](const leftover::RestoreRolledBack& e) {
                                      return Heard{"restore rolled back", e.Number, e.Whole};
                                    },
                                    [](const leftover::ReplacementFinished& e) {
                                      return Heard{"replacement finished", e.Number, e.Complete};
                                    },
                                    [](const leftover::HalfPatched& e) {
                                      return Heard{"half patched", e.Number, e.BackupComplete};
                                    },
                                    [](const leftover::InterruptedFinished& e) {
                                      return Heard{"finished", e.Number, true};
                                    },
                                    [](const leftover::ReplacementHeld& e) {
                                      return Heard{"replacement held", e.Number, true};
                                    },
                                    [](const leftover::RestoreStuck& e) {
                                      return Heard{"restore stuck", e.Number, e.BackupComplete};
                                    },
                                },
                                event));
  }
  return events;
}

TEST_F(CarryOut, LeftoversAreReportedAsEvents) {
  NewRun("ab23456789");
  AddSource("a.bin", 0, "ab", true);
  WriteFile("a.bin.0", "01");
  WriteFile("a.bin.0.interrupted", "record");  // a commit with backup 0 stopped halfway
  WriteFile("a.bin.1.interrupted", "record");  // and one with backup 1, whose backup is gone
  WriteFile("a.bin.2.tmp", "0");               // a commit with backup 2 stopped while saving
  WriteFile("a.bin.3.tmp", "xy");              // one with backup 3 had begun to rename
  WriteFile("a.bin.3.interrupted", "record");
  RecordingLeftovers report;

  const patcher::Step<patcher::InterruptedCommits> found =
      patcher::FindInterruptedCommits({state_->run, state_->plan, state_->target}, report.Tell());

  ASSERT_FALSE(found.Ended());
  EXPECT_EQ(EventsOf(report), (std::vector<Heard>{{"half patched", 0, true},
                                                  {"half patched", 1, false},
                                                  {"files removed", 2, true},
                                                  {"replacement finished", 3, true},
                                                  {"half patched", 3, true}}));
  EXPECT_EQ(console_->Diagnostics(), "");
  EXPECT_EQ(ReadFile("a.bin.3"), "xy");
  EXPECT_FALSE(fs::exists("a.bin.2.tmp"));
}

// A restore killed after its record is rolled back: the target gets the bytes it kept.
TEST_F(CarryOut, AStoppedRestoreIsRolledBackAndReported) {
  NewRun("XY23456789");  // the restore of backup 1 had written "XY"
  AddSource("a.bin", 0, "ab", true);
  WriteFile("a.bin.1", "XY");
  WriteFile("a.bin.1.before", "01");
  const std::string record = WriteStoppedRestoreRecord();
  RecordingLeftovers report;

  const patcher::Step<patcher::InterruptedCommits> found =
      patcher::FindInterruptedCommits({state_->run, state_->plan, state_->target}, report.Tell());

  ASSERT_FALSE(found.Ended());
  EXPECT_EQ(EventsOf(report), (std::vector<Heard>{{"restore rolled back", 1, true}}));
  state_.reset();
  EXPECT_EQ(ReadFile("target.bin"), "0123456789");
  EXPECT_FALSE(fs::exists(record));
  EXPECT_FALSE(fs::exists("a.bin.1.before"));
}

// Kept bytes that cannot be opened any more are no roll-back: the record stays, the target as it
// is, the reason names the file, and the run goes on; only a commit with that backup waits.
TEST_F(CarryOut, AStoppedRestoreWhoseKeptBytesAreGoneKeepsItsRecord) {
  NewRun("XY23456789");
  AddSource("a.bin", 0, "ab", true);
  WriteFile("a.bin.1", "XY");
  const std::string record = WriteStoppedRestoreRecord();
  RecordingLeftovers report;

  const patcher::Step<patcher::InterruptedCommits> found =
      patcher::FindInterruptedCommits({state_->run, state_->plan, state_->target}, report.Tell());

  ASSERT_FALSE(found.Ended());
  EXPECT_EQ((*found).StuckRestores[1], record);
  EXPECT_FALSE((*found)[1]);  // no commit's record
  EXPECT_EQ(EventsOf(report), (std::vector<Heard>{{"restore stuck", 1, true}}));
  const auto& stuck = report.Of<patcher::leftover::RestoreStuck>();
  ASSERT_EQ(stuck.size(), 1u);
  EXPECT_EQ(stuck[0].Reason, patcher::leftover::RestoreStuck::Why::kKeptUnreadable);
  EXPECT_EQ(stuck[0].Cause.Error, std::errc::no_such_file_or_directory);
  // The record names the kept bytes by their full path.
  const std::string& unopened = stuck[0].Cause.Unopened;
  EXPECT_TRUE(unopened.starts_with(dir_.string()) && unopened.ends_with("a.bin.1.before"))
      << unopened;
  EXPECT_EQ(ReadFile("target.bin"), "XY23456789");
  EXPECT_TRUE(fs::exists(record));

  // A commit with backup 1 would replace backup 1 by the half-restored target: refused.
  state_->interrupted = *found;
  EXPECT_EQ(Run(1, false), kFailed);
  EXPECT_NE(console_->Diagnostics().find("A restore of backup 1 did not complete"),
            std::string::npos)
      << console_->Diagnostics();
  state_.reset();
  EXPECT_EQ(ReadFile("a.bin.1"), "XY");
  EXPECT_EQ(ReadFile("target.bin"), "XY23456789");
}

// What a stopped restore of backup 1 (kept "01", backup "XY" at place 0) may find in the target,
// and whether it is rolled back: every byte must be a kept one or backup 1's.
struct PutBackCase {
  const char* Target;
  const char* Backup;  // nullptr: no backup 1
  bool RolledBack;
  patcher::leftover::RestoreStuck::Why Reason;  // when not rolled back
};

TEST_F(CarryOut, AStoppedRestoreIsRolledBackOnlyWhereTheTargetHoldsWhatItLeft) {
  using Why = patcher::leftover::RestoreStuck::Why;
  const PutBackCase cases[] = {
      {"XY23456789", "XY", true, {}},                       // wholly restored
      {"X123456789", "XY", true, {}},                       // a write cut short
      {"01234", "XY", true, {}},                            // not yet written
      {"0Y23456789", "XY", true, {}},                       // any mix of the two
      {"XZ23456789", "XY", false, Why::kTargetChanged},     // a byte of neither: replaced
      {"XY23456789", nullptr, false, Why::kTargetChanged},  // backup 1 gone: kept bytes only
      {"XY23456789", "X", false, Why::kTargetChanged},      // backup 1 cut short: the same
      {"0", "XY", false, Why::kTargetShort},                // the place no longer in the target
  };
  for (const PutBackCase& test : cases) {
    SCOPED_TRACE(test.Target);
    NewRun(test.Target);
    AddSource("a.bin", 0, "ab", true);
    fs::remove("a.bin.1");
    if (test.Backup) WriteFile("a.bin.1", test.Backup);
    WriteFile("a.bin.1.before", "01");
    const std::string record = WriteStoppedRestoreRecord();
    RecordingLeftovers report;

    const patcher::Step<patcher::InterruptedCommits> found =
        patcher::FindInterruptedCommits({state_->run, state_->plan, state_->target}, report.Tell());

    ASSERT_FALSE(found.Ended());
    state_.reset();
    const std::string target = ReadFile("target.bin");
    if (test.RolledBack) {
      EXPECT_EQ(target.substr(0, 2), "01");
      EXPECT_EQ(target.substr(2), std::string(test.Target).substr(2));
      EXPECT_FALSE(fs::exists(record));
      EXPECT_EQ((*found).StuckRestores[1], "");
    } else {
      EXPECT_EQ(target, test.Target);
      EXPECT_TRUE(fs::exists(record));
      EXPECT_TRUE(fs::exists("a.bin.1.before"));
      EXPECT_EQ((*found).StuckRestores[1], record);
      const auto& stuck = report.Of<patcher::leftover::RestoreStuck>();
      ASSERT_EQ(stuck.size(), 1u);
      EXPECT_EQ(stuck[0].Reason, test.Reason);
      EXPECT_EQ(stuck[0].Record, record);
    }
    fs::remove(record);
    fs::remove("a.bin.1.before");
  }
}

// What a commit killed during its backups left: without a record the pending files may be
// incomplete and go; with one they were complete and finish replacing backup N.
// The record line of a file's change token as a transaction writes it before its renames.
std::string FoundLine(const std::string& file) {
  const platform::Result<platform::FileChangeToken> token = platform::ChangeTokenOf(file);
  if (!token) return "found none\n";
  return "found " + std::to_string(token->Id.Device) + ":" + std::to_string(token->Id.Index) + " " +
         std::to_string(token->Size) + " " + std::to_string(token->ModifiedNs) + " " +
         std::to_string(token->ChangedNs) + "\n";
}

// A copy into backup 1 stopped between its renames: a.bin.1 is the copy, b.bin.1 is to be
// replaced by b.bin.1.tmp. What happened to b.bin.1 since decides whether the rename is done.
struct ChangedSinceCase {
  const char* Label;
  bool Existed;         // b.bin.1 existed when the renames began
  const char* Found;    // the record's line for b.bin.1; nullptr: its real token
  const char* Written;  // what another program wrote into b.bin.1 since; nullptr: nothing
  bool Renamed;
};

TEST_F(CarryOut, AStoppedReplacementRenamesOnlyOverFilesUnchangedSince) {
  const ChangedSinceCase cases[] = {
      {"unchanged", true, nullptr, nullptr, true},
      {"written since", true, nullptr, "other", false},
      {"still missing", false, nullptr, nullptr, true},
      {"created since", false, nullptr, "other", false},
      {"an older record's tokens", true, "found garbage\n", "other", true},
      {"a token that could not be had", true, "found unknown\n", "other", true},
  };
  for (const ChangedSinceCase& test : cases) {
    SCOPED_TRACE(test.Label);
    NewRun("0123456789");
    AddSource("a.bin", 0, "ab", true);
    AddSource("b.bin", 4, "cd", true);
    WriteFile("a.bin.1", "a0");
    fs::remove("b.bin.1");
    if (test.Existed) WriteFile("b.bin.1", "b1");
    WriteFile("b.bin.1.tmp", "b0");
    const std::vector<std::string> files{patcher::RecordedPath("a.bin.1"),
                                         patcher::RecordedPath("b.bin.1")};
    const std::string record =
        patcher::RecordPlaces(state_->plan, 1, state_->target, patcher::RecordKind::kReplace)
            .front();
    WriteFile(record,
              patcher::RecordText(patcher::MakeRecordFacts("copy", 1, state_->plan, state_->target),
                                  files) +
                  FoundLine("a.bin.1") + (test.Found ? test.Found : FoundLine("b.bin.1")));
    if (test.Written) WriteFile("b.bin.1", test.Written);  // a size of its own: seen at once
    RecordingLeftovers report;

    const patcher::Step<patcher::InterruptedCommits> found =
        patcher::FindInterruptedCommits({state_->run, state_->plan, state_->target}, report.Tell());

    ASSERT_FALSE(found.Ended());
    EXPECT_EQ(ReadFile("a.bin.1"), "a0");
    if (test.Renamed) {
      EXPECT_EQ(ReadFile("b.bin.1"), "b0");
      EXPECT_FALSE(fs::exists("b.bin.1.tmp"));
      EXPECT_FALSE(fs::exists(record));
      EXPECT_EQ(EventsOf(report),
                (std::vector<Heard>{{"replacement finished", 1, true}, {"finished", 1, true}}));
    } else {
      EXPECT_EQ(ReadFile("b.bin.1"), test.Written);
      EXPECT_EQ(ReadFile("b.bin.1.tmp"), "b0");
      EXPECT_TRUE(fs::exists(record));
      EXPECT_EQ(EventsOf(report), (std::vector<Heard>{{"replacement held", 1, true}}));
    }
    fs::remove(record);
    fs::remove("b.bin.1.tmp");
  }
}

TEST_F(CarryOut, PendingBackupsOfAnEarlierRunAreRemovedOrFinished) {
  NewRun("0123456789");
  AddSource("a.bin", 0, "ab", true);
  WriteFile("a.bin.2", "former");
  WriteFile("a.bin.2.tmp", "0");  // cut short
  FindInterrupted();
  EXPECT_FALSE(fs::exists("a.bin.2.tmp"));
  EXPECT_EQ(ReadFile("a.bin.2"), "former");
  EXPECT_FALSE(state_->interrupted[2]);

  WriteFile("a.bin.2.tmp", "01");
  WriteFile("a.bin.2.interrupted", "record");
  FindInterrupted();
  EXPECT_FALSE(fs::exists("a.bin.2.tmp"));
  EXPECT_EQ(ReadFile("a.bin.2"), "01");
  EXPECT_TRUE(state_->interrupted[2]);
}

// A record is found beside any source, whatever the order of the patch's lines; a record of
// another target is mentioned and neither warns nor blocks.
TEST_F(CarryOut, ARecordIsFoundBesideAnySourceAndOnlyForItsOwnTarget) {
  NewRun("0123456789");
  AddSource("b.bin", 4, "cd", true);
  AddSource("a.bin", 0, "ab", true);
  WriteFile("a.bin.0.interrupted", "record of an older run");
  FindInterrupted();
  EXPECT_TRUE(state_->interrupted[0]);
  EXPECT_EQ(state_->interrupted.Records[0], "a.bin.0.interrupted");

  NewRun("0123456789");
  AddSource("a.bin", 0, "ab", true);
  WriteFile("a.bin.0.interrupted", "operation commit\nbackup 0\ntarget file 1:2\n");
  FindInterrupted();
  EXPECT_FALSE(state_->interrupted[0]);
  EXPECT_NE(console_->Diagnostics().find("another target"), std::string::npos);
  EXPECT_EQ(Run(0, false), 1);  // its own record takes a name tagged with its target
}

// A record of a process names the process by its name and its id: this process's is its own; one
// of another process of that name that still runs is another target's and stays; one of a
// process that has ended (or whose id another executable has now) goes, its backups finished,
// and blocks nothing.
TEST_F(CarryOut, AProcessRecordIsTiedToTheProcessNameAndId) {
  struct Case {
    const char* Name;
    std::string Operation;
    std::uint32_t RecordPid;
    std::vector<platform::ProcessEntry> Running;
    std::vector<Heard> Events;
    bool RecordStays;
    std::string TargetName = "emu";  // as this run names the process
  };
  const std::vector<Case> cases = {
      {"this process",
       "commit",
       4242,
       {{4242, "emu"}},
       {{"replacement finished", 1, true}, {"half patched", 1, true}},
       true},
      {"this process named by its id",
       "commit",
       4242,
       {{4242, "emu"}},
       {{"replacement finished", 1, true}, {"half patched", 1, true}},
       true,
       "4242"},
      {"another process of the name",
       "commit",
       77,
       {{4242, "emu"}, {77, "emu"}},
       {{"other target", 0, true}},
       true},
      {"an ended process",
       "commit",
       77,
       {{4242, "emu"}},
       {{"record of ended process", 1, true}},
       false},
      {"its id now another program's",
       "commit",
       77,
       {{4242, "emu"}, {77, "shell"}},
       {{"record of ended process", 1, true}},
       false},
      {"a restore, another process of the name",
       "restore",
       77,
       {{4242, "emu"}, {77, "emu"}},
       {{"other target", 0, true}},
       true},
      {"a restore, an ended process",
       "restore",
       77,
       {{4242, "emu"}},
       {{"ended process", 1, true}},
       false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.Name);
    NewRun("0123456789");
    AddSource("a.bin", 0, "ab", true);
    state_->target.Name = "emu";
    state_->target.Pid = 4242;
    patcher::RecordFacts facts =
        patcher::MakeRecordFacts(c.Operation, 1, state_->plan, state_->target);
    facts.Pid = c.RecordPid;
    state_->target.Name = c.TargetName;
    state_->run.Processes.ListProcesses = [running = c.Running] {
      return platform::ProcessList(running);
    };
    const bool restore = c.Operation == "restore";
    const std::string file = restore ? "a.bin.1.before" : "a.bin.1";
    const std::string record = restore ? "a.bin.1.before.interrupted" : "a.bin.1.interrupted";
    WriteFile(patcher::PendingName(file), "01");
    WriteFile(record, patcher::RecordText(facts, {file},
                                          restore ? std::vector<patcher::RecordPlace>{{0, 2}}
                                                  : std::vector<patcher::RecordPlace>{}));
    RecordingLeftovers report;

    const patcher::Step<patcher::InterruptedCommits> found =
        patcher::FindInterruptedCommits({state_->run, state_->plan, state_->target}, report.Tell());

    ASSERT_FALSE(found.Ended());
    EXPECT_EQ(EventsOf(report), c.Events);
    EXPECT_EQ(fs::exists(record), c.RecordStays);
    EXPECT_EQ((*found)[1], c.Operation == "commit" && c.RecordPid == 4242);
    state_.reset();
    EXPECT_EQ(ReadFile("target.bin"), "0123456789");  // no process memory is written here
    for (const char* name : {"a.bin.1", "a.bin.1.tmp", "a.bin.1.before", "a.bin.1.before.tmp",
                             "a.bin.1.interrupted", "a.bin.1.before.interrupted"}) {
      fs::remove(name);
    }
  }
}

// A copy between backups renames only files that it saved complete: a run of the patch on any
// target finishes it.
TEST_F(CarryOut, AStoppedCopyIsFinishedOnAnyTarget) {
  NewRun("0123456789");
  AddSource("a.bin", 0, "ab", true);
  AddSource("b.bin", 4, "cd", true);
  WriteFile("a.bin.1", "a0");
  WriteFile("b.bin.1", "b1");
  WriteFile("b.bin.1.tmp", "b0");
  patcher::RecordFacts facts = patcher::MakeRecordFacts("copy", 1, state_->plan, state_->target);
  facts.Target = "file 1:2";  // a game file that is not this run's target
  WriteFile("a.bin.1.interrupted", patcher::RecordText(facts, {"a.bin.1", "b.bin.1"}));
  RecordingLeftovers report;

  ASSERT_FALSE(
      patcher::FindInterruptedCommits({state_->run, state_->plan, state_->target}, report.Tell())
          .Ended());

  EXPECT_EQ(EventsOf(report),
            (std::vector<Heard>{{"replacement finished", 1, true}, {"finished", 1, true}}));
  EXPECT_EQ(ReadFile("b.bin.1"), "b0");
  EXPECT_FALSE(fs::exists("b.bin.1.tmp"));
  EXPECT_FALSE(fs::exists("a.bin.1.interrupted"));
}

// One spelling of every file: a record names a backup that is a symbolic link as the link (the
// renames replace the link), and a hashed pending name leaves the folder's spelling out. What an
// earlier version left is understood: a record that named the file a link points to, and a
// pending file under the hash of the name as spelt.
TEST_F(CarryOut, EverySpellingOfABackupFindsItsPendingFile) {
  const std::string longName = std::string(246, 'n') + ".bin";
  fs::create_directory("sub");
  fs::create_directory("elsewhere");
  struct Case {
    const char* Name;
    std::string Source;  // as the patch spells it
    bool Link;           // backup 1 is a symbolic link into "elsewhere"
    bool OlderRecord;    // the record and pending name as an earlier version wrote them
  };
  for (const Case& c : {Case{"link", "sub/a.bin", true, false},
                        Case{"link, earlier record", "sub/a.bin", true, true},
                        Case{"long name", "sub/../sub/" + longName, false, false},
                        Case{"long name, earlier pending name", "sub/" + longName, false, true}}) {
    SCOPED_TRACE(c.Name);
    NewRun("0123456789");
    AddSource(c.Source, 0, "ab", true);
    const std::string backup = c.Source + ".1";
    if (c.Link) {
      WriteFile("elsewhere/kept", "ol");
      fs::create_symlink(fs::absolute("elsewhere/kept"), backup);
    } else {
      WriteFile(backup, "ol");
    }
    const std::string pending =
        c.OlderRecord ? patcher::OlderCompanionName(backup, ".tmp") : patcher::PendingName(backup);
    WriteFile(pending, "01");
    const std::string recorded =
        c.OlderRecord ? patcher::OlderRecordedPath(backup) : patcher::RecordedPath(backup);
    const patcher::RecordFacts facts =
        patcher::MakeRecordFacts("copy", 1, state_->plan, state_->target);
    const std::string record = c.OlderRecord ? patcher::OlderCompanionName(backup, ".interrupted")
                                             : state_->plan.InterruptedRecordName(1);
    WriteFile(record, patcher::RecordText(facts, {}) + "file " + recorded + "\n");
    // Today's names hold for every spelling: the next run spells the source another way. An
    // earlier version's hashed names depended on the spelling, so there it is the same.
    if (!c.OlderRecord) {
      state_->plan.Sources[0].Name = fs::absolute(c.Source).lexically_normal().string();
    }
    RecordingLeftovers report;

    ASSERT_FALSE(
        patcher::FindInterruptedCommits({state_->run, state_->plan, state_->target}, report.Tell())
            .Ended());

    EXPECT_EQ(EventsOf(report),
              (std::vector<Heard>{{"replacement finished", 1, true}, {"finished", 1, true}}));
    EXPECT_EQ(ReadFile(backup), "01");
    EXPECT_FALSE(fs::is_symlink(backup));
    if (c.Link) {
      EXPECT_EQ(ReadFile("elsewhere/kept"), "ol");
    }
    EXPECT_EQ(std::distance(fs::directory_iterator("sub"), fs::directory_iterator()), 2)
        << "only the source and its backup 1";
    state_.reset();
    fs::remove_all("sub");
    fs::remove_all("elsewhere");
    fs::create_directory("sub");
    fs::create_directory("elsewhere");
  }
}

// A leftover's name that is a file of this run (here a second source) is not a leftover.
TEST_F(CarryOut, APendingNameThatIsAFileOfTheRunIsLeftAlone) {
  NewRun("0123456789");
  AddSource("a.bin", 0, "ab", true);
  AddSource("a.bin.2.tmp", 4, "cd", true);
  FindInterrupted();
  EXPECT_EQ(ReadFile("a.bin.2.tmp"), "cd");
  EXPECT_FALSE(fs::exists("a.bin.2"));
}

TEST_F(CarryOut, AFailedOpenPhaseKeepsEveryEarlierBackup) {
  NewRun("0123456789");
  AddSource("a.bin", 0, "ab", true);
  AddSource("n.bin", 2, "nn", true);  // has no backup 0 yet
  AddSource("d.bin", 4, "dd", true);
  AddSource("z.bin", 6, "zz", true);
  WriteFile("a.bin.0", "former a");
  fs::create_directory("d.bin.0");  // cannot be opened as a file
  WriteFile("z.bin.0", "former z");

  EXPECT_EQ(Run(0, false), kFailed);

  EXPECT_EQ(Transcript(),
            "\n{Default}"
            "\n{Default}{Yellow}New backup name: {White}0\n{Default}"
            "\n{Default}" +
                FailBatch("can`t open backup file for writing: \"d.bin.0\""));
  state_.reset();
  EXPECT_FALSE(fs::exists("a.bin.0.tmp"));
  EXPECT_EQ(ReadFile("a.bin.0"), "former a");
  EXPECT_FALSE(fs::exists("n.bin.0"));      // never created under its name
  EXPECT_FALSE(fs::exists("n.bin.0.tmp"));  // the probe's pending file went again
  EXPECT_EQ(ReadFile("z.bin.0"), "former z");
  EXPECT_EQ(ReadFile("target.bin"), "0123456789");
}

TEST_F(CarryOut, ABackupInUseElsewhereFailsTheOpenPhaseWithoutEmptyingAny) {
  NewRun("0123456789");
  AddSource("a.bin", 0, "ab", true);
  AddSource("b.bin", 4, "bb", true);
  WriteFile("a.bin.0", "former a");
  WriteFile("b.bin.0", "former b");
  auto holder = Open("b.bin.0", FileAccess::Read, FileShare::DenyWrite);

  EXPECT_EQ(Run(0, false), kFailed);

  EXPECT_TRUE(Transcript().ends_with(FailBatch("can`t open backup file for writing: \"b.bin.0\"")));
  holder.reset();
  state_.reset();
  EXPECT_EQ(ReadFile("a.bin.0"), "former a");
  EXPECT_EQ(ReadFile("b.bin.0"), "former b");
}

// A missing backup whose name its folder cannot hold (a 254-byte source name and ".0") fails the
// open phase, though its pending file (a short hashed name) could be created: the probe asks the
// name itself, so the failure never comes at a rename after the record.
TEST_F(CarryOut, ABackupNameTooLongForItsFolderFailsTheOpenPhase) {
  NewRun("0123456789");
  const std::string longName(254, 'n');
  AddSource("a.bin", 0, "ab", true);
  AddSource(longName, 4, "nn", true);

  EXPECT_EQ(Run(0, false), kFailed);

  EXPECT_TRUE(Transcript().ends_with(
      FailBatch("can`t open backup file for writing: \"" + longName + ".0\"")))
      << Transcript();
  state_.reset();
  EXPECT_EQ(ReadFile("target.bin"), "0123456789");
  for (const auto& entry : fs::directory_iterator(".")) {
    const std::string name = entry.path().filename().string();
    EXPECT_TRUE(name == "a.bin" || name == longName || name == "target.bin") << name;
  }
}

// --- Restore --------------------------------------------------------------------------------

TEST_F(CarryOut, RestoreWritesBackWhatDiffersAndPassesOverEmptyBackups) {
  NewRun("0123456789");
  AddSource("a.bin", 0, "ab", true);  // target now "01", backup "xy"
  AddSource("b.bin", 4, "bb", false);
  AddSource("e.bin", 6, "ee", false);
  WriteFile("a.bin.2", "xy");
  WriteFile("b.bin.2", "45and more");  // only the first Size bytes count: equal
  WriteFile("e.bin.2", "");

  EXPECT_EQ(Run(2, true), 0);

  EXPECT_EQ(Transcript(),
            "\n{Default}"
            "\n{Default}{LightGreen}Restoring from backup: 2\n{Default}"
            "\n{Default}"
            "{LightCyan}   Load: {White}\"a.bin.2\" to 0  - {Default}{LightGreen}OK\n{Default}"
            "{LightCyan}   Load: {White}\"b.bin.2\" to 4  - {Default}{Yellow}equal\n{Default}"
            "\n{Yellow}Backup restoring done, press ENTER to exit...\n\n{Default}" +
                kAutoExit);
  EXPECT_TRUE(FreeForExclusiveUse("a.bin"));
  state_.reset();
  EXPECT_EQ(ReadFile("target.bin"), "xy23456789");
  EXPECT_EQ(ReadFile("a.bin.2"), "xy");
}

TEST_F(CarryOut, RestoreOfTheTargetsOwnBytesHasNothingToChange) {
  NewRun("0123456789", {""}, "");
  AddSource("a.bin", 0, "01", false);
  AddSource("b.bin", 2, "xx", true);
  WriteFile("a.bin.0", "01");
  WriteFile("b.bin.0", "23");

  EXPECT_EQ(Run(0, true), 0);

  EXPECT_TRUE(Transcript().ends_with(
      "{LightCyan}   Load: {White}\"b.bin.0\" to 2  - {Default}{Yellow}equal\n{Default}"
      "\n{Yellow}Nothing to change, press ENTER to exit...\n\n{Default}"))
      << Transcript();
  EXPECT_EQ(console_->Reads(), 1);
}

TEST_F(CarryOut, RestoreFromAShortBackupFails) {
  NewRun("0123456789");
  AddSource("a.bin", 0, "abc", true);
  WriteFile("a.bin.1", "x");

  EXPECT_EQ(Run(1, true), kFailed);

  // Found before the first byte moves, with the file and both sizes.
  EXPECT_EQ(Transcript().find("Load:"), std::string::npos);
  EXPECT_TRUE(Transcript().ends_with(FailBatch("backup restoring FAILED!")));
  EXPECT_NE(console_->Diagnostics().find("\"a.bin.1\" holds 1 bytes, the source's 3"),
            std::string::npos)
      << console_->Diagnostics();
  state_.reset();
  EXPECT_EQ(ReadFile("target.bin"), "0123456789");
}

TEST_F(CarryOut, RestoreOfAMissingBackupFailsBeforeAnythingIsWritten) {
  NewRun("0123456789");
  AddSource("a.bin", 0, "ab", true);
  AddSource("b.bin", 2, "cd", true);
  WriteFile("a.bin.4", "xy");

  EXPECT_EQ(Run(4, true), kFailed);

  EXPECT_TRUE(Transcript().ends_with(FailBatch("can`t open backup file for reading: \"b.bin.4\"")));
  state_.reset();
  EXPECT_EQ(ReadFile("target.bin"), "0123456789");
}

// --- Rebuild --------------------------------------------------------------------------------

TEST_F(CarryOut, BatchRebuildSavesTheTargetIntoTheSources) {
  NewRun("0123456789", {}, "-0");
  AddSource("a.bin", 1, "ab", true);
  AddSource("e.bin", 3, "", false);
  AddSource("c.bin", 5, "56", false);

  EXPECT_EQ(Run(patcher::kRebuild, false), 0);

  EXPECT_EQ(Transcript(),
            "\n{Default}"
            "\n{Default}{LightRed}WARNING: {LightMagenta}this will destroy current patch data "
            "files! Press ENTER to procced...\n{Default}"
            "\n{Default}{LightCyan}[auto continue]\n{Default}"
            "\n{Default}"
            "{LightCyan}   Save: {White}1 to \"a.bin\" - {Default}{LightGreen}OK\n{Default}"
            "{LightCyan}   Save: {White}5 to \"c.bin\" - {Default}{LightGreen}OK\n{Default}"
            "\n{Yellow}Patch rebuilding done, press ENTER to exit...\n\n{Default}" +
                kAutoExit);
  EXPECT_EQ(console_->Reads(), 0);
  for (const auto& source : state_->plan.Sources) EXPECT_TRUE(FreeForExclusiveUse(source.Name));
  state_.reset();
  EXPECT_EQ(ReadFile("a.bin"), "12");
  EXPECT_EQ(ReadFile("c.bin"), "56");
  EXPECT_EQ(ReadFile("target.bin"), "0123456789");
}

TEST_F(CarryOut, InteractiveRebuildGoesOnWhateverIsTyped) {
  NewRun("0123456789", {"no!", ""}, "");
  AddSource("a.bin", 7, "ab", true);

  EXPECT_EQ(Run(patcher::kRebuild, false), 0);

  EXPECT_EQ(console_->Reads(), 2);  // the question, then the final wait
  EXPECT_EQ(Transcript().find("[auto continue]"), std::string::npos);
  state_.reset();
  EXPECT_EQ(ReadFile("a.bin"), "78");
}

TEST_F(CarryOut, RebuildOfASourceThatCannotBeOpenedFailsBeforeAnythingIsWritten) {
  NewRun("0123456789");
  AddSource("a.bin", 0, "ab", true);
  AddSource("b.bin", 2, "cd", true);
  state_->held[1].reset();
  fs::remove("b.bin");  // gone since the check pass

  EXPECT_EQ(Run(patcher::kRebuild, false), kFailed);

  EXPECT_TRUE(Transcript().ends_with(FailBatch("can`t open source file for writing: \"b.bin\"")));
  state_.reset();
  EXPECT_EQ(ReadFile("a.bin"), "ab");
}

}  // namespace
