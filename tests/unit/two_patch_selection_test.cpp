// Choosing one of two patches: warnings, the offer, the answers and the streams that are kept.

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <system_error>
#include <utility>
#include <variant>
#include <vector>

#include "patcher/steps/selection.h"
#include "platform/file_stream.h"
#include "tests/unit/drawn_end.h"
#include "tests/unit/event_recorder.h"
#include "tests/unit/patcher_transcript.h"
#include "tests/unit/recording_console.h"
#include "tests/unit/scratch_dir.h"

namespace {

namespace fs = std::filesystem;
using S = patcher::TwoPatchState;
using testing_support::RecordingConsole;

struct SelectionCase {
  const char* label;
  S twoPatchState;
  std::string batchRequest;  // empty: interactive
  std::vector<std::string> typed;
  std::string transcript;  // what the selection prints
  int chosen;              // 1 or 2; 0 when the run fails
};

class TwoPatchSelection : public ::testing::TestWithParam<SelectionCase> {
 protected:
  std::unique_ptr<platform::FileStream> OpenWith(const std::string& name,
                                                 const std::string& bytes) {
    const std::string path = (dir_ / name).string();
    std::ofstream(path, std::ios::binary) << bytes;
    auto stream =
        platform::FileStream::Open(path, platform::FileAccess::Read, platform::FileShare::DenyWrite,
                                   platform::FileDisposition::OpenExisting);
    if (!stream) {
      ADD_FAILURE() << path << ": " << stream.Error().message();
      return nullptr;
    }
    return std::move(*stream);
  }

  static std::string Contents(platform::FileStream& stream) {
    std::string bytes(static_cast<std::size_t>(*stream.Size()), '\0');
    EXPECT_TRUE(stream.Seek(0));
    EXPECT_TRUE(stream.ReadExact(bytes.data(), *stream.Size()));
    return bytes;
  }

  testing_support::ScratchDir scratch_;  // also the current directory meanwhile
  fs::path dir_ = scratch_.Path();
};

// Two non-empty lines and one empty line, whose entry holds no streams.
TEST_P(TwoPatchSelection, KeepsOnlyTheChosenPatchsStreams) {
  const SelectionCase& test = GetParam();
  RecordingConsole console(test.typed);
  patcher::RunContext run(console,
                          {.BatchRequest = test.batchRequest, .SecondPatchFile = "two.txt"});
  patcher::SelectionTranscript words(run);
  patcher::CheckResult check;
  check.TwoPatch = test.twoPatchState;
  check.Sources.resize(3);
  patcher::HeldSources held(3);
  held.Hold(0, OpenWith("a1", "first a"), OpenWith("a2", "second a"));
  held.Hold(2, OpenWith("c1", "first c"), OpenWith("c2", "second c"));

  const std::optional<int> selected =
      testing_support::ValueOrDrawEnd(run, patcher::SelectPatch(run, check, held, words));
  const bool failed = !selected;
  const int chosen = selected.value_or(0);

  EXPECT_EQ(console.Text(), test.transcript);
  EXPECT_EQ(console.Reads(), static_cast<int>(test.typed.size()));
  if (test.chosen == 0) {
    EXPECT_TRUE(failed);
    return;
  }
  ASSERT_FALSE(failed);
  const std::string patch = test.chosen == 1 ? "first" : "second";
  EXPECT_EQ(chosen, test.chosen);
  for (std::size_t index : {0u, 2u}) {
    ASSERT_TRUE(held.Holds(index));
    EXPECT_FALSE(held.HoldsSecond(index));
    EXPECT_EQ(Contents(held.Source(index)), patch + (index == 0 ? " a" : " c"));
  }
  EXPECT_FALSE(held.Holds(1));
  EXPECT_FALSE(held.HoldsSecond(1));
}

const std::string kChoose = "=== Type \"1\" or \"2\" to select only one patch ===\n\n";
const std::string kDifferent = "WARNING: Target is different for both patches\n\n";
const std::string kSomeEqual = "WARNING: Some sources from two patches are equal\n\n";

INSTANTIATE_TEST_SUITE_P(
    Cases, TwoPatchSelection,
    ::testing::Values(
        // The target holds one patch: the other one is committed, whatever is answered.
        SelectionCase{"HoldsSecondOffersFirst",
                      S::kTargetHoldsSecond,
                      "",
                      {"2"},
                      "=== Press ENTER to commit the first patch! ===\n\n>> ",
                      1},
        SelectionCase{"HoldsFirstOffersSecond",
                      S::kTargetHoldsFirst,
                      "",
                      {"1"},
                      "=== Press ENTER to commit the second patch! ===\n\n>> ",
                      2},
        SelectionCase{"BatchAnswerIsReplacedToo",
                      S::kTargetHoldsSecond,
                      "x",
                      {},
                      "=== Press ENTER to commit the first patch! ===\n\n>> x\t\t[batch input]\n",
                      1},
        // Mixed: the user chooses, and empty, "*" or other answers are asked again.
        SelectionCase{"MixedRejectsEnterThenTakesQuotedTwo",
                      S::kMixed,
                      "",
                      {"", "*", "3", "\"2\""},
                      kDifferent + kChoose + ">> Wrong input: \"\", try again!\n\n" +
                          ">> Wrong input: \"\", try again!\n\n" +
                          ">> Wrong input: \"3\", try again!\n\n>> ",
                      2},
        SelectionCase{"LastEqualWarnsAndTakesOne",
                      S::kLastSourcesEqual,
                      "",
                      {"1"},
                      kSomeEqual + kChoose + ">> ",
                      1},
        SelectionCase{"QuoteOnlyAtTheStart",
                      S::kLastSourcesEqual,
                      "",
                      {"\"1"},
                      kSomeEqual + kChoose + ">> ",
                      1},
        SelectionCase{"BatchQuotedTwo",
                      S::kMixed,
                      "\"2\"",
                      {},
                      kDifferent + kChoose + ">> \"2\"\t\t[batch input]\n",
                      2},
        SelectionCase{"BatchWrongInputFails",
                      S::kLastSourcesEqual,
                      "12",
                      {},
                      kSomeEqual + kChoose + ">> 12\t\t[batch input]\n" +
                          transcript::PlainFailBatch("Wrong batch input, exiting!"),
                      0},
        SelectionCase{"NothingComparedIsAnAssert",
                      S::kNothingCompared,
                      "1",
                      {},
                      "\n\n\nError: ASSERT\n\n[auto exit]\n",
                      0}),
    [](const auto& test) { return std::string(test.param.label); });

}  // namespace

namespace {

// At the end of input every answer would be empty and wrong: the run ends instead of asking
// for ever.
TEST(TwoPatchSelectionInput, EndOfInputEndsTheRun) {
  RecordingConsole console({"3"});
  patcher::RunContext run(console, {.SecondPatchFile = "two.txt"});
  patcher::SelectionTranscript words(run);
  patcher::CheckResult check;
  check.TwoPatch = S::kMixed;
  patcher::HeldSources held;
  EXPECT_FALSE(testing_support::ValueOrDrawEnd(run, patcher::SelectPatch(run, check, held, words)));
  EXPECT_EQ(console.Text(), kDifferent + kChoose + ">> Wrong input: \"3\", try again!\n\n>> " +
                                "\n\n\nError: No input, exiting!\n\n(press ENTER to exit)\n");
}

}  // namespace

namespace {

const std::string kOfferFirst = "=== Press ENTER to commit the first patch! ===\n\n>> ";

// The offer of one patch asks for ENTER: "n" or "no" declines it, the end of the input answers
// nothing. The choice between the two ("1" or "2") takes neither as an answer.
TEST(TwoPatchSelectionInput, TheOfferCanBeDeclinedAndIsNotTakenAtTheEndOfInput) {
  struct Answer {
    S twoPatchState;
    std::vector<std::string> typed;
    std::string ending;
    bool finished;  // cancelled, else failed
  };
  const std::vector<Answer> answers = {
      {S::kTargetHoldsSecond, {"n"}, kOfferFirst + "\nCancelled, nothing changed.\n\n", true},
      {S::kTargetHoldsSecond, {" No "}, kOfferFirst + "\nCancelled, nothing changed.\n\n", true},
      {S::kTargetHoldsSecond,
       {},
       kOfferFirst + "\n\n\nError: No input, exiting!\n\n(press ENTER to exit)\n",
       false},
      {S::kMixed,
       {"n"},
       kDifferent + kChoose + ">> Wrong input: \"n\", try again!\n\n>> " +
           "\n\n\nError: No input, exiting!\n\n(press ENTER to exit)\n",
       false},
  };
  for (const Answer& answer : answers) {
    SCOPED_TRACE(answer.typed.empty() ? "end of input" : answer.typed[0]);
    RecordingConsole console(answer.typed);
    patcher::RunContext run(console, {.SecondPatchFile = "two.txt"});
    patcher::SelectionTranscript words(run);
    patcher::CheckResult check;
    check.TwoPatch = answer.twoPatchState;
    patcher::HeldSources held;
    const patcher::Step<int> chosen = patcher::SelectPatch(run, check, held, words);
    ASSERT_TRUE(chosen.Ended()) << "a choice was made";
    const testing_support::DrawnEnd end = testing_support::DrawEnd(run, chosen.End());
    EXPECT_EQ(end == testing_support::DrawnEnd::kCancelled, answer.finished);
    EXPECT_EQ(console.Text(), answer.ending);
  }
}

}  // namespace

namespace {

using patcher::SelectionWarning;

// What the choice told, as values; the answers come from a script, and the end of the script
// ends the run as the end of the input does.
enum class Kind { kWarned, kOffered, kAsked, kAnswered, kWrongInput, kChosen };
struct Event {
  Kind What;
  int Number = 0;  // the warning, or the patch offered or chosen
  std::string Answer = {};
  bool operator==(const Event&) const = default;
};

// An answer of the script, kept among the events where it was given.
struct GivenAnswer {
  std::string Line;
};
using Told = std::variant<patcher::SelectionEvent, GivenAnswer>;

class RecordedSelection {
 public:
  explicit RecordedSelection(std::vector<std::string> answers) : answers_(std::move(answers)) {}

  patcher::Step<int> Select(patcher::RunContext& run, const patcher::CheckResult& check,
                            patcher::HeldSources& held) {
    return patcher::SelectPatch(run, check, held, recorder_.Tell<patcher::SelectionEvent>(),
                                [this]() -> patcher::Step<std::string> {
                                  if (next_ == answers_.size()) {
                                    return patcher::Failed{patcher::Outcome::kNoInput};
                                  }
                                  recorder_.Heard.emplace_back(GivenAnswer{answers_[next_]});
                                  return answers_[next_++];
                                });
  }

  std::vector<Event> Events() const {
    namespace selection = patcher::selection;
    std::vector<Event> events;
    for (const Told& told : recorder_.Heard) {
      if (const auto* given = std::get_if<GivenAnswer>(&told)) {
        events.push_back({Kind::kAnswered, 0, given->Line});
        continue;
      }
      events.push_back(
          std::visit(patcher::Cases{
                         [](const selection::Warned& e) {
                           return Event{Kind::kWarned, static_cast<int>(e.Warning)};
                         },
                         [](const selection::Offered& e) {
                           return Event{Kind::kOffered, e.Patch};
                         },
                         [](const selection::AskedToChoose&) { return Event{Kind::kAsked}; },
                         [](const selection::WrongInput& e) {
                           return Event{Kind::kWrongInput, 0, e.Answer};
                         },
                         [](const selection::Chosen& e) {
                           return Event{Kind::kChosen, e.Patch};
                         },
                     },
                     std::get<patcher::SelectionEvent>(told)));
    }
    return events;
  }

 private:
  EventRecorder<Told> recorder_;
  std::vector<std::string> answers_;
  std::size_t next_ = 0;
};

Event Warned(SelectionWarning warning) {
  return {Kind::kWarned, static_cast<int>(warning)};
}
Event Answered(std::string answer) {
  return {Kind::kAnswered, 0, std::move(answer)};
}

struct SelectionEventsCase {
  const char* label;
  S twoPatchState;
  std::string batchRequest;  // empty: interactive
  std::vector<std::string> answers;
  std::vector<Event> events;
  int chosen;  // 0: the run ends
  patcher::Outcome failure = patcher::Outcome::kNoInput;
};

class SelectionEvents : public ::testing::TestWithParam<SelectionEventsCase> {};

// The step decides and tells; nothing reaches the console.
TEST_P(SelectionEvents, AreToldInOrderWithoutAWordOnTheConsole) {
  const SelectionEventsCase& test = GetParam();
  RecordingConsole console;
  patcher::RunContext run(console,
                          {.BatchRequest = test.batchRequest, .SecondPatchFile = "two.txt"});
  patcher::CheckResult check;
  check.TwoPatch = test.twoPatchState;
  patcher::HeldSources held;
  RecordedSelection report(test.answers);

  const patcher::Step<int> chosen = report.Select(run, check, held);

  EXPECT_EQ(report.Events(), test.events);
  EXPECT_EQ(console.Text(), "");
  EXPECT_EQ(console.Diagnostics(), "");
  if (test.chosen != 0) {
    ASSERT_FALSE(chosen.Ended());
    EXPECT_EQ(*chosen, test.chosen);
    return;
  }
  ASSERT_TRUE(chosen.Ended());
  const auto* failed = std::get_if<patcher::Failed>(&chosen.End());
  ASSERT_NE(failed, nullptr) << "the run is to fail";
  EXPECT_EQ(failed->What, test.failure);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, SelectionEvents,
    ::testing::Values(
        SelectionEventsCase{"OfferOfTheFirstTakesAnyAnswer",
                            S::kTargetHoldsSecond,
                            "",
                            {"2"},
                            {{Kind::kOffered, 1}, Answered("2"), {Kind::kChosen, 1}},
                            1},
        SelectionEventsCase{"OfferOfTheSecond",
                            S::kTargetHoldsFirst,
                            "x",
                            {"x"},
                            {{Kind::kOffered, 2}, Answered("x"), {Kind::kChosen, 2}},
                            2},
        SelectionEventsCase{"MixedWarnsAsksAndComplains",
                            S::kMixed,
                            "",
                            {"", "\"3\"", "\"2\""},
                            {Warned(SelectionWarning::kTargetDiffersForBoth),
                             {Kind::kAsked},
                             Answered(""),
                             {Kind::kWrongInput, 0, ""},
                             Answered("\"3\""),
                             {Kind::kWrongInput, 0, "3"},
                             Answered("\"2\""),
                             {Kind::kChosen, 2}},
                            2},
        SelectionEventsCase{"EqualLastWarnsOfEqualSources",
                            S::kLastSourcesEqual,
                            "",
                            {"1"},
                            {Warned(SelectionWarning::kSomeSourcesEqual),
                             {Kind::kAsked},
                             Answered("1"),
                             {Kind::kChosen, 1}},
                            1},
        // A batch run does not complain: a wrong batch answer ends it.
        SelectionEventsCase{
            "BatchWrongAnswerEndsTheRun",
            S::kMixed,
            "12",
            {"12"},
            {Warned(SelectionWarning::kTargetDiffersForBoth), {Kind::kAsked}, Answered("12")},
            0,
            patcher::Outcome::kWrongBatchInput},
        SelectionEventsCase{"EndOfTheAnswersEndsTheRun",
                            S::kLastSourcesEqual,
                            "",
                            {},
                            {Warned(SelectionWarning::kSomeSourcesEqual), {Kind::kAsked}},
                            0,
                            patcher::Outcome::kNoInput},
        SelectionEventsCase{"NothingComparedTellsNothing",
                            S::kNothingCompared,
                            "1",
                            {"1"},
                            {},
                            0,
                            patcher::Outcome::kNoPatchChosen}),
    [](const auto& test) { return std::string(test.param.label); });

// Declining the offer cancels the run; the patches stay as the check held them.
TEST(SelectionEventsDecline, DecliningTheOfferIsNoChoice) {
  RecordingConsole console;
  patcher::RunContext run(console, {.SecondPatchFile = "two.txt"});
  patcher::CheckResult check;
  check.TwoPatch = S::kTargetHoldsFirst;
  patcher::HeldSources held;
  RecordedSelection report({" no"});
  const patcher::Step<int> chosen = report.Select(run, check, held);
  ASSERT_TRUE(chosen.Ended());
  EXPECT_TRUE(std::holds_alternative<patcher::Cancelled>(chosen.End()));
  EXPECT_EQ(report.Events(), (std::vector<Event>{{Kind::kOffered, 2}, Answered(" no")}));
  EXPECT_EQ(console.Text(), "");
}

}  // namespace
