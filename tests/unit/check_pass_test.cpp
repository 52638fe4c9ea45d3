// The source check pass: the two-patch summary, overlaps, and whole passes over real files.

#include <gtest/gtest.h>

#include <array>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <limits>
#include <memory>
#include <optional>
#include <string>
#include <system_error>
#include <variant>
#include <vector>

#include "patcher/steps/check.h"
#include "platform/file_stream.h"
#include "tests/unit/drawn_end.h"
#include "tests/unit/event_recorder.h"
#include "tests/unit/failing_target.h"
#include "tests/unit/patcher_transcript.h"
#include "tests/unit/recording_console.h"
#include "tests/unit/scratch_dir.h"

namespace {

namespace fs = std::filesystem;
using patcher::NextTwoPatchState;
using patcher::SourcesOverlap;
using patcher::TwoPatchState;
using patcher::TwoPatchVerdict;
using testing_support::RecordingConsole;
constexpr std::int64_t kMax = std::numeric_limits<std::int64_t>::max();
constexpr std::int64_t kMin = std::numeric_limits<std::int64_t>::min();

TEST(TwoPatchState, FollowsTheTransitionTable) {
  const TwoPatchVerdict verdicts[] = {TwoPatchVerdict::kEqual, TwoPatchVerdict::kNone,
                                      TwoPatchVerdict::kFirst, TwoPatchVerdict::kSecond};
  using enum TwoPatchState;
  // Columns: the state before, in this order.
  const TwoPatchState before[5] = {kNothingCompared, kTargetHoldsSecond, kTargetHoldsFirst, kMixed,
                                   kLastSourcesEqual};
  // Rows: verdicts in the order above.
  const TwoPatchState expected[4][5] = {
      {kLastSourcesEqual, kLastSourcesEqual, kLastSourcesEqual, kLastSourcesEqual,
       kLastSourcesEqual},                                               // "equal"
      {kMixed, kMixed, kMixed, kMixed, kMixed},                          // "none"
      {kTargetHoldsFirst, kMixed, kTargetHoldsFirst, kMixed, kMixed},    // "first"
      {kTargetHoldsSecond, kTargetHoldsSecond, kMixed, kMixed, kMixed},  // "second"
  };
  for (int row = 0; row < 4; ++row) {
    for (int column = 0; column < 5; ++column) {
      EXPECT_EQ(NextTwoPatchState(before[column], verdicts[row]), expected[row][column])
          << "verdict " << row << " from " << column;
    }
  }
}

TEST(TwoPatchState, SummarisesWholeSequences) {
  using V = TwoPatchVerdict;
  using enum TwoPatchState;
  const struct {
    std::vector<V> Verdicts;
    TwoPatchState State;
  } cases[] = {
      {{}, kNothingCompared},
      {{V::kFirst, V::kFirst, V::kFirst}, kTargetHoldsFirst},
      {{V::kSecond, V::kSecond}, kTargetHoldsSecond},
      {{V::kFirst, V::kEqual}, kLastSourcesEqual},
      {{V::kEqual, V::kFirst}, kMixed},
      {{V::kSecond, V::kFirst}, kMixed},
      {{V::kNone, V::kEqual}, kLastSourcesEqual},
  };
  for (const auto& c : cases) {
    TwoPatchState state = kNothingCompared;
    for (V verdict : c.Verdicts) state = NextTwoPatchState(state, verdict);
    EXPECT_EQ(state, c.State);
  }
}

TEST(SourcesOverlap, StrictComparisonsExactForEveryOffset) {
  const struct {
    std::int64_t Offset, Size, OtherOffset, OtherSize;
    bool Overlap;
  } cases[] = {
      {8, 4, 0, 8, false},  // touching
      {7, 4, 0, 8, true},
      {0, 8, 7, 4, true},
      {4, 0, 0, 8, true},   // an empty source strictly inside another
      {0, 0, 0, 8, false},  // an empty source at the other's first byte
      {8, 0, 0, 8, false},
      {0, 0, 0, 0, false},
      {-10, 20, 5, 1, true},  // negative offsets are plain numbers
      {-10, 10, 0, 1, false},
      // Sums beyond 64 bits are compared as the numbers they are.
      {kMax, 1, kMax - 1, 2, true},
      {kMax, 5, kMin, 5, false},
      {kMin, kMax, kMax - 2, 3, false},
      {kMin, kMax, kMax - 2, 3, false},
      {kMin, kMax, -2, 3, true},
      {kMax - 1, 1, kMin, kMax, false},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(SourcesOverlap(c.Offset, c.Size, c.OtherOffset, c.OtherSize), c.Overlap)
        << c.Offset << "+" << c.Size << " vs " << c.OtherOffset << "+" << c.OtherSize;
  }
}

// Standard error after a file's failed read.
const std::string kFailedRead =
    "Tavrolinde: " + std::make_error_code(std::errc::io_error).message();

// Whole passes on a file target of 64 bytes ('.' each) in a directory of the test's own.
class CheckPassTest : public ::testing::Test {
 protected:
  void SetUp() override { SetTarget(std::string(64, '.')); }
  void TearDown() override {
    target_.Bytes.reset();
    held_.ReleaseAll();
  }

  std::string Path(const std::string& name) const { return (dir_ / name).string(); }
  void Write(const std::string& name, const std::string& bytes) const {
    std::ofstream(Path(name), std::ios::binary | std::ios::trunc) << bytes;
  }
  void SetTarget(const std::string& bytes) {
    Write("target", bytes);
    auto stream = platform::FileStream::Open(Path("target"), platform::FileAccess::ReadWrite,
                                             platform::FileShare::DenyWrite,
                                             platform::FileDisposition::OpenExisting);
    ASSERT_TRUE(stream) << stream.Error().message();
    target_.Bytes = patcher::MakeFileTarget(std::move(*stream));
    target_.Writable = true;
  }
  // A source and, when `second` is given, the second patch's source of the same line.
  void AddSource(const std::string& name, std::int64_t offset, const std::string& bytes,
                 std::optional<std::string> second = std::nullopt) {
    Write(name, bytes);
    patcher::SourceEntry entry;
    entry.Name = Path(name);
    entry.Offset = offset;
    if (second) {
      Write(name + "-2", *second);
      entry.Name2 = Path(name + "-2");
      options_.SecondPatchFile = Path("second.txt");
    }
    plan_.Sources.push_back(std::move(entry));
  }
  // Runs the pass in words; false when it ended the run.
  bool Pass() {
    patcher::RunContext run(console_, options_);
    patcher::CheckTranscript words(run.Out, options_.TwoPatches());
    std::optional<patcher::CheckResult> result =
        testing_support::ValueOrDrawEnd(run, CheckSources({run, plan_, target_}, {held_}, words));
    if (!result) return false;
    result_ = std::move(*result);
    patcher::TakeMeasuredSizes(plan_, result_);
    return true;
  }
  std::string CheckLine(const std::string& name, std::int64_t size, std::int64_t address,
                        const std::string& verdict) {
    return "   Check: \"" + Path(name) + "\" (size: " + std::to_string(size) + ") to " +
           std::to_string(address) + " - " + verdict + "\n";
  }
  // A pass that a failure stopped at the source's line.
  std::string StoppedPass(const std::string& name, std::int64_t size, std::int64_t offset) {
    return "\n   Check: \"" + Path(name) + "\" (size: " + std::to_string(size) + ") to " +
           std::to_string(offset) + " - " +
           transcript::PlainFailBatch("something was wrong with \"" + std::to_string(offset) + " " +
                                      Path(name) + "\"");
  }
  // Whether another opener could now have the file to itself (on POSIX the share modes are
  // advisory locks, so only an exclusive opener is kept off by a reader that denies writing).
  bool FreeForExclusiveUse(const std::string& name) {
    return static_cast<bool>(platform::FileStream::Open(Path(name), platform::FileAccess::ReadWrite,
                                                        platform::FileShare::Exclusive,
                                                        platform::FileDisposition::OpenExisting));
  }

  testing_support::ScratchDir scratch_;  // also the current directory meanwhile
  fs::path dir_ = scratch_.Path();
  RecordingConsole console_;
  patcher::RunOptions options_{.BatchRequest = "0"};  // the run's, as the pass begins
  patcher::PatchPlan plan_;
  patcher::ResolvedTarget target_;
  patcher::HeldSources held_;
  patcher::CheckResult result_;
};

TEST_F(CheckPassTest, SinglePatchKeepsTheStreamsThatACommitWrites) {
  SetTarget(std::string(16, '.') + "CCCC" + std::string(44, '.'));
  AddSource("a", 0, "AAAA");
  AddSource("b", 8, "");
  AddSource("c", 16, "CCCC");
  plan_.BaseOffset = 0;
  ASSERT_TRUE(Pass());
  EXPECT_EQ(console_.Text(), "\n" + CheckLine("a", 4, 0, "OK") + CheckLine("b", 0, 8, "skipped") +
                                 CheckLine("c", 4, 16, "equal") + "\n");
  EXPECT_EQ(result_.ChangeBytes, 4);
  EXPECT_FALSE(result_.NoChanges);
  const std::vector<patcher::SourceCheck>& checks = result_.Sources;
  ASSERT_EQ(checks.size(), 3u);
  // Only the differing source is written, and only its stream is held.
  EXPECT_TRUE(checks[0].Differs && checks[0].Write);
  ASSERT_TRUE(held_.Holds(0));
  EXPECT_EQ(*held_.Source(0).Position(), 0);
  for (std::size_t i : {1u, 2u}) {
    EXPECT_FALSE(checks[i].Differs || checks[i].Write || held_.Holds(i)) << i;
  }
  EXPECT_EQ(plan_.Sources[1].Size, 0);
  EXPECT_EQ(plan_.Sources[2].Size, 4);
  // Others may not change a held source; released ones are free again.
  EXPECT_FALSE(FreeForExclusiveUse("a"));
  EXPECT_TRUE(FreeForExclusiveUse("c"));
}

// What the pass told, as values: each source compared (its name, measured size and address)
// with its verdict, and the overlaps.
struct RecordedCheck {
  struct Source {
    std::string Name;
    std::int64_t Size = 0, Address = 0;
    std::optional<patcher::SourceVerdict> Verdict;
    bool operator==(const Source&) const = default;
  };
  struct Unopened {
    std::string Name;
    std::error_code Reason;
    std::string_view Role;
    bool operator==(const Unopened&) const = default;
  };
  struct Overlapping {
    std::string Current, Earlier;
    bool operator==(const Overlapping&) const = default;
  };

  // The events that the recorder kept, gathered by kind.
  static RecordedCheck Of(const EventRecorder<patcher::CheckEvent>& recorder) {
    namespace check = patcher::check;
    auto name = [](const std::string& path) { return fs::path(path).filename().string(); };
    RecordedCheck told;
    for (const patcher::CheckEvent& event : recorder.Heard) {
      std::visit(
          patcher::Cases{
              [&](const check::PassBegins&) { ++told.begun; },
              [&](const check::Comparing& e) {
                told.compared.push_back({name(e.Entry.Name), e.Entry.Size, e.Address, {}});
              },
              [&](const check::Compared& e) { told.compared.back().Verdict = e.Verdict; },
              [&](const patcher::RefusedTransfer& e) { told.refusals.push_back(e.Refusal); },
              [&](const patcher::UnopenedFile& e) {
                told.unopened.push_back({name(e.Name), e.Reason, e.Role.Role});
              },
              [&](const check::Overlap& e) {
                told.overlaps.push_back({name(e.Current.Name), name(e.Earlier.Name)});
              },
              [&](const check::OutsideDiscFile& e) { told.outside.push_back(name(e.Entry.Name)); },
              [&](const check::PassEnds&) { ++told.ended; },
          },
          event);
    }
    return told;
  }

  int begun = 0, ended = 0;
  std::vector<Source> compared;
  std::vector<Overlapping> overlaps;
  std::vector<patcher::TargetRefusal> refusals;
  std::vector<Unopened> unopened;
  std::vector<std::string> outside;  // sources beyond their file on a disc
};

// A pass after a backup command: the sources still held are compared again as they are held
// (their files are not opened again), released ones are opened and measured anew, the target is
// read again, and the backups are taken as the command left them.
TEST_F(CheckPassTest, PassAfterABackupCommandReusesWhatItLeft) {
  using V = patcher::SourceVerdict;
  AddSource("a", 0, "AAAA");
  AddSource("c", 16, "....");
  ASSERT_TRUE(Pass());
  ASSERT_TRUE(held_.Holds(0));
  ASSERT_FALSE(held_.Holds(1));
  const patcher::BackupPresence known = result_.BackupPresent;  // none

  // Meanwhile: "a" is gone by its name where the system lets a held file go (its held stream
  // still reads it), "c" grew and differs, the target now holds "a", and a backup 3 appeared
  // that the command did not make.
  std::error_code kept;
  fs::remove(Path("a"), kept);
  Write("c", "CCCCC");
  SetTarget("AAAA" + std::string(60, '.'));
  for (const char* name : {"a.3", "c.3"}) Write(name, "x");

  patcher::RunContext run(console_, options_);
  EventRecorder<patcher::CheckEvent> recorder;
  std::optional<patcher::CheckResult> again = testing_support::ValueOrDrawEnd(
      run, CheckSources({run, plan_, target_}, {held_, known}, recorder.Tell()));
  const RecordedCheck report = RecordedCheck::Of(recorder);
  ASSERT_TRUE(again);
  EXPECT_EQ(report.compared, (std::vector<RecordedCheck::Source>{{"a", 4, 0, V::kEqual},
                                                                 {"c", 5, 16, V::kDiffers}}));
  EXPECT_EQ(report.begun, 1);
  EXPECT_EQ(report.ended, 1);
  EXPECT_EQ(again->Sources[1].Size, 5);
  EXPECT_EQ(again->ChangeBytes, 5);
  EXPECT_EQ(again->BackupPresent, known);
  // Now "a" is equal and released, "c" differs and is held.
  EXPECT_FALSE(held_.Holds(0));
  EXPECT_TRUE(held_.Holds(1));
}

TEST_F(CheckPassTest, OverlapIsToldWithBothSources) {
  AddSource("a", 0, "AAAAAAAA");
  AddSource("c", 7, "CCCC");
  patcher::RunContext run(console_, options_);
  EventRecorder<patcher::CheckEvent> recorder;
  const patcher::Step<patcher::CheckResult> check =
      CheckSources({run, plan_, target_}, {held_}, recorder.Tell());
  const RecordedCheck report = RecordedCheck::Of(recorder);
  ASSERT_TRUE(check.Ended());
  EXPECT_EQ(report.overlaps, (std::vector<RecordedCheck::Overlapping>{{"c", "a"}}));
  // The run's message names both sources with their places, from the values of the failure.
  const auto* failed = std::get_if<patcher::Failed>(&check.End());
  ASSERT_NE(failed, nullptr);
  EXPECT_EQ(failed->What, patcher::Outcome::kSourcesOverlap);
  EXPECT_EQ(failed->Of, (patcher::Details{Path("c"), "7", "4", Path("a"), "0", "8"}));
  EXPECT_EQ(console_.Text(), "");
  ASSERT_EQ(report.compared.size(), 1u);  // "c" never got a check line
  EXPECT_EQ(report.ended, 0);
}

// A source of either patch that cannot be opened is told with the system's reason, and ends the
// run before its check line.
TEST_F(CheckPassTest, ASourceThatCannotBeOpenedIsToldAndEndsTheRun) {
  AddSource("a", 0, "AAAA", "BBBB");
  AddSource("b", 4, "AAAA", "BBBB");
  fs::remove(Path("b-2"));
  patcher::RunContext run(console_, options_);
  EventRecorder<patcher::CheckEvent> recorder;
  const patcher::Step<patcher::CheckResult> check =
      CheckSources({run, plan_, target_}, {held_}, recorder.Tell());
  const RecordedCheck report = RecordedCheck::Of(recorder);
  ASSERT_TRUE(check.Ended());
  EXPECT_EQ(report.unopened,
            (std::vector<RecordedCheck::Unopened>{
                {"b-2", std::make_error_code(std::errc::no_such_file_or_directory), "a source"}}));
  const auto* failed = std::get_if<patcher::Failed>(&check.End());
  ASSERT_NE(failed, nullptr);
  EXPECT_EQ(failed->What, patcher::Outcome::kCannotOpenSource);
  EXPECT_EQ(failed->Of, patcher::Details{Path("b-2")});
  EXPECT_EQ(report.compared.size(), 1u);  // "a" only
  EXPECT_EQ(console_.Text(), "");
  EXPECT_EQ(console_.Diagnostics(), "");
}

// A place the target cannot have is told as the target's refusal, and the source gets no
// verdict: the pass stops there.
TEST_F(CheckPassTest, ARefusedReadIsToldAndEndsThePass) {
  AddSource("a", 0, "AAAA");
  AddSource("c", -4, "CCCC");
  patcher::RunContext run(console_, options_);
  EventRecorder<patcher::CheckEvent> recorder;
  EXPECT_FALSE(testing_support::ValueOrDrawEnd(
      run, CheckSources({run, plan_, target_}, {held_}, recorder.Tell())));
  const RecordedCheck report = RecordedCheck::Of(recorder);
  EXPECT_EQ(report.refusals,
            std::vector<patcher::TargetRefusal>{patcher::TargetRefusal::kOutOfRange});
  ASSERT_EQ(report.compared.size(), 2u);
  EXPECT_TRUE(report.compared[0].Verdict);
  EXPECT_FALSE(report.compared[1].Verdict);
  EXPECT_EQ(report.ended, 0);
}

TEST_F(CheckPassTest, ColoursOfTheCheckLine) {
  AddSource("a", 0, "AAAA");
  ASSERT_TRUE(Pass());
  using Piece = RecordingConsole::Piece;
  const std::vector<Piece> expected = {
      {7, "\n"},
      {patcher::LightCyan, "   Check: "},
      {patcher::White, "\"" + Path("a") + "\" (size: 4) to 0 - "},
      {patcher::LightGreen, "OK\n"},
      {7, "\n"},
  };
  EXPECT_EQ(console_.Pieces(), expected);
}

TEST_F(CheckPassTest, ForcedModeWritesEqualSourcesAndShowsOverlaps) {
  options_.ForcedMode = true;
  SetTarget("AAAA" + std::string(60, '.'));
  AddSource("a", 0, "AAAA");
  AddSource("b", 2, "BB");
  AddSource("c", 3, "A");
  ASSERT_TRUE(Pass());
  EXPECT_EQ(console_.Text(), "\n" + CheckLine("a", 4, 0, "equal") +
                                 CheckLine("b", 2, 2, "overlap") + CheckLine("c", 1, 3, "equal") +
                                 "\n");
  EXPECT_EQ(result_.ChangeBytes, 7);
  EXPECT_FALSE(result_.NoChanges);
  // Equal sources do not differ, but forced mode writes them all the same.
  const bool differs[] = {false, true, false};
  for (std::size_t i = 0; i < 3; ++i) {
    const patcher::SourceCheck& check = result_.Sources[i];
    EXPECT_EQ(check.Differs, differs[i]) << i;
    EXPECT_TRUE(check.Write && held_.Holds(i)) << i;
  }
}

TEST_F(CheckPassTest, OverlapOutsideForcedModeNamesTheLaterSourceFirst) {
  AddSource("a", 0, "AAAAAAAA");
  AddSource("b", 8, "BBBB");  // touches a
  AddSource("c", 7, "CCCC");
  EXPECT_FALSE(Pass());
  EXPECT_EQ(console_.Text(),
            "\n" + CheckLine("a", 8, 0, "OK") + CheckLine("b", 4, 8, "OK") +
                transcript::PlainFailBatch("overlaping\ndata \n\t\"" + Path("c") +
                                           "\" (offset: 7, size: 4)\nand \n\t\"" + Path("a") +
                                           "\" (offset: 0, size: 8) !"));
}

TEST_F(CheckPassTest, TwoPatchVerdictsAndState) {
  const std::string first = "1111", second = "2222";
  SetTarget("1111" + std::string(4, '.') + "2222" + std::string(52, '.'));
  AddSource("a", 0, first, second);
  AddSource("b", 4, first, second);
  AddSource("c", 8, first, second);
  AddSource("d", 12, "", "");
  AddSource("e", 16, "same", "same");
  ASSERT_TRUE(Pass());
  auto line = [&](const std::string& name, int size, int address, const std::string& verdict) {
    return "   Check: \"" + Path(name) + "\"/\"" + Path(name + "-2") +
           "\" (size: " + std::to_string(size) + ") to " + std::to_string(address) + " - " +
           verdict + "\n";
  };
  EXPECT_EQ(console_.Text(), "\n" + line("a", 4, 0, "first") + line("b", 4, 4, "none") +
                                 line("c", 4, 8, "second") + line("d", 0, 12, "skipped") +
                                 line("e", 4, 16, "equal") + "\n");
  EXPECT_EQ(result_.TwoPatch, TwoPatchState::kLastSourcesEqual);
  EXPECT_EQ(result_.ChangeBytes, 0);
  EXPECT_TRUE(result_.NoChanges);
  for (std::size_t i : {0u, 1u, 2u, 4u}) {
    const patcher::SourceCheck& check = result_.Sources[i];
    EXPECT_TRUE(check.Write && held_.Holds(i) && held_.HoldsSecond(i)) << i;
  }
  EXPECT_FALSE(result_.Sources[3].Write || held_.Holds(3) || held_.HoldsSecond(3));
}

TEST_F(CheckPassTest, BackupNumberCountsOnlyWhenPresentForEverySource) {
  AddSource("a", 0, "AAAA");
  AddSource("b", 8, "");
  for (const char* name : {"a.0", "a.1", "b.0", "b.9", "a.9", "b.3"}) Write(name, "x");
  ASSERT_TRUE(Pass());
  std::array<bool, 10> expected{};
  expected[0] = expected[9] = true;
  EXPECT_EQ(result_.BackupPresent, expected);
  EXPECT_EQ(result_.BackupCount(), 2);
}

TEST_F(CheckPassTest, FailuresBeforeTheCheckLine) {
  struct Case {
    const char* Name;
    std::int64_t BaseOffset, Offset;
    std::string Bytes, Second;
    bool TwoPatch;
    std::string Message;  // with {a} for the source's path, {a2} for the second patch's
  };
  const Case cases[] = {
      {"source reaching one byte past the end", 60, 0, "12345", "", false,
       "wrong size (5) or offset (0) with source: \"{a}\""},
      {"end beyond 64 bits", kMax - 2, 0, "1234", "", false,
       "wrong size (4) or offset (0) with source: \"{a}\""},
      {"address beyond 64 bits", kMax, 1, "1234", "", false,
       "wrong size (4) or offset (1) with source: \"{a}\""},
      {"address below 64 bits", kMin, -1, "1234", "", false,
       "wrong size (4) or offset (-1) with source: \"{a}\""},
      {"patches of different sizes", 0, 0, "1234", "123", true,
       "patches are different - \"{a}\" (size: 4) and \"{a2}\" (size: 3)"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.Name);
    RecordingConsole console;
    patcher::RunOptions options{.BatchRequest = "0"};
    patcher::PatchPlan plan;
    plan.BaseOffset = c.BaseOffset;
    Write("a", c.Bytes);
    Write("a2", c.Second);
    patcher::SourceEntry entry;
    entry.Name = Path("a");
    entry.Offset = c.Offset;
    if (c.TwoPatch) {
      entry.Name2 = Path("a2");
      options.SecondPatchFile = "second.txt";
    }
    plan.Sources.push_back(std::move(entry));
    patcher::RunContext run(console, options);
    patcher::CheckTranscript words(run.Out, options.TwoPatches());
    patcher::HeldSources held;
    EXPECT_FALSE(
        testing_support::ValueOrDrawEnd(run, CheckSources({run, plan, target_}, {held}, words)));
    std::string message = c.Message;
    message.replace(message.find("{a}"), 3, Path("a"));
    if (c.TwoPatch) message.replace(message.find("{a2}"), 4, Path("a2"));
    EXPECT_EQ(console.Text(), "\n" + transcript::PlainFailBatch(message));
  }
}

TEST_F(CheckPassTest, SourceThatCannotBeOpenedWhileLockedElsewhere) {
  AddSource("a", 0, "AAAA");
  auto holder = platform::FileStream::Open(Path("a"), platform::FileAccess::ReadWrite,
                                           platform::FileShare::Exclusive,
                                           platform::FileDisposition::OpenExisting);
  ASSERT_TRUE(holder);
  EXPECT_FALSE(Pass());
  EXPECT_EQ(console_.Text(),
            "\n" + transcript::PlainFailBatch("can`t open source file: \"" + Path("a") + "\""));
  // The system's reason, as the same condition on every system, goes to standard error.
  EXPECT_EQ(console_.DiagnosticLines(),
            std::vector<std::string>{
                "Tavrolinde: \"" + Path("a") + "\" cannot be opened: in use by another program (" +
                std::make_error_code(std::errc::device_or_resource_busy).message() + ")"});
}

TEST_F(CheckPassTest, NegativeTargetAddressIsRefusedByTheTargetRead) {
  AddSource("a", -4, "AAAA");
  EXPECT_FALSE(Pass());
  EXPECT_EQ(console_.Text(),
            "\n" + CheckLine("a", 4, -4, "target address out of range") +
                transcript::PlainFailBatch("something was wrong with \"-4 " + Path("a") + "\""));
}

// A file that fails while a source is compared ends the run at the source's line, with the
// system's reason on standard error; here the target's read.
TEST_F(CheckPassTest, AFileThatFailsWhileComparedEndsTheRunWithItsReason) {
  AddSource("a", 0, "AAAA");
  testing_support::BreakTarget(target_, {.Reads = {1}});
  EXPECT_FALSE(Pass());
  EXPECT_EQ(console_.Text(), StoppedPass("a", 4, 0));
  EXPECT_EQ(console_.DiagnosticLines(), std::vector<std::string>{kFailedRead});
}

// The same for a held source cut short since the pass before (a backup command went back to the
// check). Where the share mode keeps others from changing a held source (Windows), it cannot be.
TEST_F(CheckPassTest, AHeldSourceCutShortEndsTheNextPassWithItsReason) {
  AddSource("a", 0, "AAAA");
  ASSERT_TRUE(Pass());
  ASSERT_TRUE(held_.Holds(0));
  std::error_code cut;
  fs::resize_file(Path("a"), 2, cut);
  if (cut) GTEST_SKIP() << "a held source cannot be cut short here: " << cut.message();
  const std::size_t before = console_.Text().size();
  EXPECT_FALSE(Pass());
  EXPECT_EQ(console_.Text().substr(before), StoppedPass("a", 4, 0));
  EXPECT_EQ(console_.DiagnosticLines(), std::vector<std::string>{kFailedRead});
}

// A target whose size cannot be read is a failure that no step expects: it is named on standard
// error and the run ends without an error block.
TEST_F(CheckPassTest, ATargetSizeThatCannotBeReadIsAnUnexpectedFailure) {
  AddSource("a", 0, "AAAA");
  testing_support::BreakTarget(target_, {.Size = true});
  EXPECT_FALSE(Pass());
  EXPECT_EQ(console_.Text(), "\n");
  EXPECT_EQ(console_.DiagnosticLines(),
            std::vector<std::string>{"Tavrolinde: unexpected failure: " +
                                     std::make_error_code(std::errc::io_error).message()});
}

// A source needs no memory block of its own size: it is compared piece by piece.
TEST_F(CheckPassTest, HugeSourceIsComparedInPieces) {
  if (sizeof(void*) < 8) GTEST_SKIP() << "needs a 64-bit address space";
  // A process target, which has no size of its own, and a sparse source of 15 TiB.
  target_.Bytes = patcher::MakeProcessTarget(nullptr);
  target_.Pid = 4242;
  const std::int64_t huge = std::int64_t{15} << 40;
  AddSource("a", 0, "");
  std::error_code error;
  fs::resize_file(Path("a"), static_cast<std::uintmax_t>(huge), error);
  if (error) GTEST_SKIP() << "no sparse file of 15 TiB here: " << error.message();
  EXPECT_FALSE(Pass());
  EXPECT_EQ(console_.Text(),
            "\n   Check: \"" + Path("a") + "\" (size: " + std::to_string(huge) +
                ") to 0 - memory reading failed\n" +
                transcript::PlainFailBatch("something was wrong with \"0 " + Path("a") + "\""));
}

}  // namespace

// Under AddressSanitizer a refused huge allocation must return null, as it does without it.
extern "C" const char* __asan_default_options() {
  return "allocator_may_return_null=1";
}

// On a disc a source must lie wholly inside the file that its offset counts from: one that
// starts before it or ends beyond it ends the pass, and standard error names the file, its size
// and where the source ends.
TEST(CheckPassOnDisc, ASourceStaysInsideItsFile) {
  struct Case {
    std::int64_t Offset;
    std::string Bytes;
    std::string Explained;  // empty: it fits
  };
  const Case cases[] = {
      {16, "AAAAAAAA", ""},
      {20, "AAAA", ""},
      {22, "AAAA", "the source ends at byte 10 of it, beyond its end"},
      {14, "AA", "the source starts at byte -2 of it, before its first byte"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.Offset);
    testing_support::ScratchDir scratch;
    std::ofstream("target", std::ios::binary) << std::string(64, '.');
    std::ofstream("a.bin", std::ios::binary) << c.Bytes;
    auto stream = platform::FileStream::Open("target", platform::FileAccess::ReadWrite,
                                             platform::FileShare::DenyWrite,
                                             platform::FileDisposition::OpenExisting);
    ASSERT_TRUE(stream);
    patcher::ResolvedTarget target;
    target.Bytes = patcher::MakeFileTarget(std::move(*stream));
    target.Writable = true;
    patcher::PatchPlan plan;
    patcher::SourceEntry entry;
    entry.Name = "a.bin";
    entry.Offset = c.Offset;
    entry.Within = patcher::SourceEntry::FileOnDisc{"DATA/TEXT.BIN", 16, 8};
    plan.Sources.push_back(entry);
    RecordingConsole console;
    patcher::RunContext run(console, {.BatchRequest = "0"});
    EventRecorder<patcher::CheckEvent> recorder;
    patcher::HeldSources held;
    const patcher::Step<patcher::CheckResult> result =
        CheckSources({run, plan, target}, {held}, recorder.Tell());
    const RecordedCheck told = RecordedCheck::Of(recorder);
    if (c.Explained.empty()) {
      EXPECT_FALSE(result.Ended());
      EXPECT_TRUE(told.outside.empty());
      continue;
    }
    ASSERT_TRUE(result.Ended());
    EXPECT_EQ(testing_support::FailureMessage(result.End()),
              "wrong size (" + std::to_string(c.Bytes.size()) + ") or offset (" +
                  std::to_string(c.Offset) + ") with source: \"a.bin\"");
    ASSERT_EQ(told.outside, std::vector<std::string>{"a.bin"});
    patcher::CheckTranscript words(run.Out, false);
    words(recorder.Heard.back());
    const std::string said = console.Diagnostics();
    EXPECT_NE(said.find("does not fit in \"DATA/TEXT.BIN\" on the disc, which holds 8 bytes"),
              std::string::npos)
        << said;
    EXPECT_NE(said.find(c.Explained), std::string::npos) << said;
  }
}
