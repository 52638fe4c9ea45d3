// The words of the choice between two patches: each warning, each offer, the question, and the
// choice that says nothing more.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "patcher/steps/selection.h"
#include "tests/unit/patcher_transcript.h"
#include "tests/unit/tagging_console.h"

namespace {

using patcher::SelectionTranscript;
using patcher::SelectionWarning;
using testing_support::TaggingConsole;

TEST(SelectionTranscript, EachWarningHasItsLine) {
  const struct {
    SelectionWarning Warning;
    const char* Text;
  } cases[] = {
      {SelectionWarning::kSomeSourcesEqual, "Some sources from two patches are equal"},
      {SelectionWarning::kTargetDiffersForBoth, "Target is different for both patches"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.Text);
    TaggingConsole console;
    patcher::RunContext run(console);
    const SelectionTranscript words(run);
    words(patcher::selection::Warned{c.Warning});
    EXPECT_EQ(console.Tagged(),
              "{LightRed}WARNING: {LightMagenta}" + std::string(c.Text) + "\n\n{Default}");
  }
}

TEST(SelectionTranscript, TheOfferNamesThePatchInItsColour) {
  const struct {
    int Patch;
    const char* Named;
  } cases[] = {
      {1, "{LightCyan}the first"},
      {2, "{Yellow}the second"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.Patch);
    TaggingConsole console;
    patcher::RunContext run(console);
    const SelectionTranscript words(run);
    words(patcher::selection::Offered{c.Patch});
    EXPECT_EQ(console.Tagged(), "{LightGreen}=== Press ENTER to commit " + std::string(c.Named) +
                                    "{LightGreen} patch! ===\n\n{Default}");
  }
}

TEST(SelectionTranscript, TheQuestionTheComplaintAndTheSilentChoice) {
  TaggingConsole console;
  patcher::RunContext run(console);
  SelectionTranscript words(run);
  words(patcher::selection::AskedToChoose{});
  words(patcher::selection::WrongInput{"3"});
  words(patcher::selection::Chosen{2});
  EXPECT_EQ(console.Tagged(),
            "{Yellow}=== Type \"1\" or \"2\" to select only one patch ===\n\n{Default}" +
                transcript::WrongInput("3"));
}

TEST(SelectionTranscript, TheAnswerIsTypedOrTheBatchRequest) {
  TaggingConsole typed({"2"});
  patcher::RunContext interactive(typed);
  const patcher::Step<std::string> line = SelectionTranscript(interactive).Answer();
  ASSERT_FALSE(line.Ended());
  EXPECT_EQ(*line, "2");
  EXPECT_EQ(typed.Tagged(), transcript::kPrompt);

  TaggingConsole batch;
  patcher::RunContext batchRun(batch, {.BatchRequest = "\"1\""});
  const patcher::Step<std::string> request = SelectionTranscript(batchRun).Answer();
  ASSERT_FALSE(request.Ended());
  EXPECT_EQ(*request, "\"1\"");
  EXPECT_EQ(batch.Tagged(), transcript::BatchEcho("\"1\""));
  EXPECT_EQ(batch.Reads(), 0);
}

}  // namespace
