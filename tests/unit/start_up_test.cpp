#include "patcher/setup/start_up.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <string_view>
#include <system_error>
#include <variant>
#include <vector>

#include "patcher/run.h"
#include "patcher/screen.h"
#include "platform/file_stream.h"
#include "project_version.h"
#include "scratch_dir.h"
#include "tagging_console.h"
#include "tests/unit/event_recorder.h"
#include "tests/unit/patcher_transcript.h"

namespace {

using namespace transcript;

using testing_support::ScratchDir;
using testing_support::TaggingConsole;
using Arguments = std::vector<std::string>;

// Transcripts carry one tag per colour change; {Default} is the console's own colour.
// Names of exactly 259 and 260 characters, each naming an existing patch data file.
const std::string kName259 = "long/" + std::string(245, 'x') + "/defs.txt";
const std::string kName260 = "long/" + std::string(246, 'y') + "/defs.txt";

class StartUpTest : public ::testing::Test {
 protected:
  StartUpTest() {
    dir_.Write("a.bin", "aa");
    dir_.Write("b.bin", "bb");
    dir_.Write("defs.txt", "0 a.bin\n10h b.bin\n");
    dir_.Write("alt.txt", "0 b.bin\n16 a.bin\n");
    dir_.Write("bad.txt", "0 missing.bin\n");
    dir_.Write("b*c", "0 b.bin\n10h a.bin\n");
    dir_.Write("a", "0 a.bin\n10h b.bin\n");
    dir_.Write(kName259, "0 a.bin\n");
    dir_.Write(kName260, "0 a.bin\n");
    dir_.MakeDir("dir");
  }

  ScratchDir dir_;
};

struct StartUpCase {
  const char* Name;
  Arguments Args;
  std::string Expected;  // the whole tagged transcript
  bool Fails;
};

TEST_F(StartUpTest, PrintsHeadersAndMessagesInOrder) {
  const std::string plainHeaders = Header("Patch:  ", "defs.txt") + Header("Offset: ", "0x10") +
                                   Header("Target: ", "C:\\game\\main.bin");
  const StartUpCase cases[] = {
      {"no arguments",
       {},
       FailWaiting("This is an unfinished version of Tavrolinde program"),
       true},
      {"two arguments",
       {"defs.txt", "0"},
       FailWaiting("This is an unfinished version of Tavrolinde program"),
       true},
      // A help or version request counts only as the one argument, written exactly so.
      {"help request with a second argument",
       {"--help", "0"},
       FailWaiting("This is an unfinished version of Tavrolinde program"),
       true},
      {"help request in capitals",
       {"--HELP"},
       FailWaiting("This is an unfinished version of Tavrolinde program"),
       true},
      {"version request as the patch argument",
       {"--version", "0", "t"},
       kBanner + Header("Patch:  ", "--version") + FailWaiting("patch data file not found"),
       true},
      {"plain", {"defs.txt", "0x10", "C:\\game\\main.bin"}, kBanner + plainHeaders, false},
      {"batch",
       {"defs.txt", "0x10", "C:\\game\\main.bin", "1"},
       kBanner + BatchLine("1") + plainHeaders,
       false},
      {"fifth argument ignored",
       {"defs.txt", "0x10", "C:\\game\\main.bin", "+0", "extra"},
       kBanner + BatchLine("+0") + plainHeaders,
       false},
      {"blanks kept in header values",
       {"defs.txt", " 12 ", " game "},
       kBanner + Header("Patch:  ", "defs.txt") + Header("Offset: ", " 12 ") +
           Header("Target: ", " game "),
       false},
      {"plain not found",
       {"none.txt", "0", "t"},
       kBanner + Header("Patch:  ", "none.txt") + FailWaiting("patch data file not found"),
       true},
      {"plain folder is not found",
       {"dir", "0", "t", "b"},
       kBanner + BatchLine("b") + Header("Patch:  ", "dir") +
           FailBatch("patch data file not found"),
       true},
      {"plain name of 259 characters",
       {kName259, "0", "t"},
       kBanner + Header("Patch:  ", kName259) + Header("Offset: ", "0") + Header("Target: ", "t"),
       false},
      {"plain name of 260 characters is not opened",
       {kName260, "0", "t"},
       kBanner + Header("Patch:  ", kName260) + FailWaiting("patch data file not found"),
       true},
      {"plain invalid file",
       {"bad.txt", "0", "t"},
       kBanner + Header("Patch:  ", "bad.txt") +
           FailWaiting("source file not found: \"missing.bin\""),
       true},
      {"bad offset after its header line",
       {"defs.txt", "12x", "t", "1"},
       kBanner + BatchLine("1") + Header("Patch:  ", "defs.txt") + Header("Offset: ", "12x") +
           FailBatch("wrong integer: \"12x\""),
       true},
      {"bad offset quoted as typed",
       {"defs.txt", " 0X ", "t"},
       kBanner + Header("Patch:  ", "defs.txt") + Header("Offset: ", " 0X ") +
           FailWaiting("wrong integer: \" 0X \""),
       true},
      {"forced",
       {"*defs.txt*", "0", "t"},
       kBanner + Header("Offset: ", "0") + Header("Target: ", "t"),
       false},
      {"forced batch",
       {"*defs.txt*", "0", "t", "x"},
       kBanner + BatchLine("x") + Header("Offset: ", "0") + Header("Target: ", "t"),
       false},
      {"forced missing",
       {"*none.txt*", "0", "t"},
       kBanner + FailWaiting("can`t open patch data file"),
       true},
      {"forced folder",
       {"*dir*", "0", "t"},
       kBanner + FailWaiting("can`t open patch data file"),
       true},
      {"forced empty name",
       {"*", "0", "t"},
       kBanner + FailWaiting("can`t open patch data file"),
       true},
      {"forced empty name, two asterisks",
       {"**", "0", "t"},
       kBanner + FailWaiting("can`t open patch data file"),
       true},
      {"forced name with an asterisk",
       {"*a*b*", "0", "t"},
       kBanner + FailWaiting("can`t open patch data file"),
       true},
      {"forced name of 260 characters",
       {"*" + kName260 + "*", "0", "t"},
       kBanner + FailWaiting("can`t open patch data file"),
       true},
      {"forced invalid file",
       {"*bad.txt*", "0", "t"},
       kBanner + FailWaiting("source file not found: \"missing.bin\""),
       true},
      {"two patches",
       {"defs.txt*alt.txt", "-1", "t"},
       kBanner + Header("Patch 1: ", "defs.txt") + Header("Patch 2: ", "alt.txt") +
           Header("Offset: ", "-1") + Header("Target: ", "t"),
       false},
      {"two patches, error in the first before the second header",
       {"bad.txt*alt.txt", "0", "t"},
       kBanner + Header("Patch 1: ", "bad.txt") +
           FailWaiting("source file not found: \"missing.bin\""),
       true},
      {"two patches, first missing",
       {"none.txt*alt.txt", "0", "t"},
       kBanner + Header("Patch 1: ", "none.txt") +
           FailWaiting("patch data file not found: \"none.txt\""),
       true},
      {"two patches, second missing",
       {"defs.txt*none.txt", "0", "t"},
       kBanner + Header("Patch 1: ", "defs.txt") + Header("Patch 2: ", "none.txt") +
           FailWaiting("patch data file not found: \"none.txt\""),
       true},
      {"two patches, empty second name",
       {"defs.txt*", "0", "t"},
       kBanner + Header("Patch 1: ", "defs.txt") + Header("Patch 2: ", "") +
           FailWaiting("patch data file not found: \"\""),
       true},
      {"two patches, empty first name",
       {"*defs.txt", "0", "t"},
       kBanner + Header("Patch 1: ", "") + FailWaiting("patch data file not found: \"\""),
       true},
      {"two patches, second name of 260 characters",
       {"defs.txt*" + kName260, "0", "t"},
       kBanner + Header("Patch 1: ", "defs.txt") + Header("Patch 2: ", kName260) +
           FailWaiting("patch data file not found: \"" + kName260 + "\""),
       true},
      {"two patches that differ",
       {"defs.txt*bad.txt", "0", "t"},
       kBanner + Header("Patch 1: ", "defs.txt") + Header("Patch 2: ", "bad.txt") +
           FailWaiting("source file not found: \"missing.bin\""),
       true},
      {"two patches split at the first asterisk",
       {"a*b*c", "0", "t"},
       kBanner + Header("Patch 1: ", "a") + Header("Patch 2: ", "b*c") + Header("Offset: ", "0") +
           Header("Target: ", "t"),
       false},
  };
  for (const auto& c : cases) {
    TaggingConsole console({"", ""});
    if (c.Fails) {
      EXPECT_EQ(patcher::RunPatcher(console, c.Args), 0) << c.Name;
    } else {
      patcher::RunContext run(console, patcher::ReadRunOptions(c.Args));
      patcher::StartUpTranscript openWords(run.Out);
      EXPECT_FALSE(patcher::StartUp(run, openWords).Ended()) << c.Name;
    }
    EXPECT_EQ(console.Tagged(), c.Expected) << c.Name;
    const bool waits = c.Fails && c.Args.size() < 4;
    EXPECT_EQ(console.Reads(), waits ? 1 : 0) << c.Name;
    EXPECT_EQ(console.CurrentAttribute(), 7) << c.Name;
  }
}

TEST(InformationRequest, PrintsUsageOrVersionPlainAndReadsNothing) {
  const std::string versionLine = "Tavrolinde " PROJECT_VERSION_TEXT;
  for (const char* request : {"--help", "-h", "/?", "--version"}) {
    TaggingConsole console({""});
    EXPECT_EQ(patcher::RunPatcher(console, {request}), 0) << request;
    const std::string& text = console.Tagged();
    EXPECT_EQ(text.find('{'), std::string::npos) << request << ": no colour change";
    EXPECT_EQ(console.Reads(), 0) << request;
    if (std::string(request) == "--version") {
      EXPECT_EQ(text, versionLine + "\n");
      continue;
    }
    EXPECT_EQ(text.rfind(versionLine + ": ", 0), 0u) << request;
    for (const char* piece : {"Usage: Tavrolinde patch offset target [answer]", "\n  ENTER ",
                              "\n  -N ", "\n  N ", "\n  -0 ", "\n  +N ", "\n  +NM ", "\n  -- ",
                              "Exit code: 1 after a completed commit", "USER_GUIDE.md"}) {
      EXPECT_NE(text.find(piece), std::string::npos) << request << ": " << piece;
    }
  }
}

// A lock held elsewhere: the file exists but cannot be opened for reading.
std::unique_ptr<platform::FileStream> LockExclusively(const std::string& name) {
  auto stream = platform::FileStream::Open(name, platform::FileAccess::ReadWrite,
                                           platform::FileShare::Exclusive,
                                           platform::FileDisposition::OpenExisting);
  if (!stream) {
    ADD_FAILURE() << name << ": " << stream.Error().message();
    return nullptr;
  }
  return std::move(*stream);
}

TEST_F(StartUpTest, ReportsFilesThatExistButCannotBeOpened) {
  struct LockCase {
    Arguments Args;
    std::string Locked;
    std::string Expected;
  };
  const LockCase cases[] = {
      {{"defs.txt", "0", "t", "1"},
       "defs.txt",
       Header("Patch:  ", "defs.txt") + FailBatch("can`t open patch data file")},
      {{"*defs.txt*", "0", "t", "1"}, "defs.txt", FailBatch("can`t open patch data file")},
      {{"defs.txt*alt.txt", "0", "t", "1"},
       "defs.txt",
       Header("Patch 1: ", "defs.txt") + FailBatch("can`t open patch 1 data file")},
      {{"defs.txt*alt.txt", "0", "t", "1"},
       "alt.txt",
       Header("Patch 1: ", "defs.txt") + Header("Patch 2: ", "alt.txt") +
           FailBatch("can`t open patch 2 data file")},
  };
  for (const auto& c : cases) {
    auto lock = LockExclusively(c.Locked);
    TaggingConsole console;
    EXPECT_EQ(patcher::RunPatcher(console, c.Args), 0);
    EXPECT_EQ(console.Tagged(), kBanner + BatchLine("1") + c.Expected) << c.Locked;
  }
}

// What the start-up told of the files it could not open, as values.
struct Unopened {
  std::string Name;
  std::error_code Reason;
  std::string_view Role;
  bool operator==(const Unopened&) const = default;
};
std::vector<Unopened> UnopenedOf(const EventRecorder<patcher::StartUpEvent>& report) {
  std::vector<Unopened> unopened;
  for (const patcher::UnopenedFile& e : report.Of<patcher::UnopenedFile>())
    unopened.push_back({e.Name, e.Reason, e.Role.Role});
  return unopened;
}

// A patch data file that cannot be opened is told with the system's reason (standard error stays
// empty: the transcript explains it), and the run ends with the failure of its place.
TEST_F(StartUpTest, APatchDataFileThatCannotBeOpenedIsTold) {
  const std::string tooLong(260, 'z');
  const struct {
    Arguments Args;
    std::string Name;
    std::errc Reason;
    patcher::Outcome Failure;
  } cases[] = {
      {{"*missing.txt*", "0", "t"},
       "missing.txt",
       std::errc::no_such_file_or_directory,
       patcher::Outcome::kCannotOpenPatchDataFile},
      // An empty name is refused rather than taken as standard input.
      {{"**", "0", "t"},
       "",
       std::errc::no_such_file_or_directory,
       patcher::Outcome::kCannotOpenPatchDataFile},
      {{"*" + tooLong + "*", "0", "t"},
       tooLong,
       std::errc::filename_too_long,
       patcher::Outcome::kCannotOpenPatchDataFile},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.Name);
    TaggingConsole console;
    patcher::RunContext run(console, patcher::ReadRunOptions(c.Args));
    EventRecorder<patcher::StartUpEvent> report;
    const patcher::Step<patcher::PatchPlan> started = patcher::StartUp(run, report.Tell());
    ASSERT_TRUE(started.Ended());
    const auto* failed = std::get_if<patcher::Failed>(&started.End());
    ASSERT_NE(failed, nullptr);
    EXPECT_EQ(failed->What, c.Failure);
    EXPECT_EQ(UnopenedOf(report), (std::vector<Unopened>{{c.Name, std::make_error_code(c.Reason),
                                                          patcher::kPatchDataRole.Role}}));
    EXPECT_EQ(console.Diagnostics(), "");
  }
}

TEST_F(StartUpTest, PlainModeGivesTheOptionsAndThePlan) {
  TaggingConsole console;
  patcher::RunContext run(console, patcher::ReadRunOptions({"defs.txt", "-10h", "C:\\x", "2"}));
  patcher::StartUpTranscript openWords(run.Out);
  patcher::Step<patcher::PatchPlan> started = patcher::StartUp(run, openWords);
  ASSERT_FALSE(started.Ended());
  const patcher::PatchPlan& plan = *started;
  const patcher::RunOptions& options = run.Options;
  EXPECT_EQ(options.PatchArg, "defs.txt");
  EXPECT_EQ(options.OffsetArg, "-10h");
  EXPECT_EQ(options.TargetArg, "C:\\x");
  EXPECT_EQ(options.BatchRequest, "2");
  EXPECT_EQ(plan.BaseOffset, -16);
  EXPECT_FALSE(options.ForcedMode);
  EXPECT_EQ(options.SecondPatchFile, "");
  ASSERT_EQ(plan.Sources.size(), 2u);
  EXPECT_EQ(plan.Sources[1].Name, "b.bin");
  EXPECT_EQ(plan.Sources[1].Offset, 16);
}

// A long option counts wherever it stands and is no argument of the run; the arguments keep
// their places among themselves.
TEST(LongOptions, TakenWhereverTheyStand) {
  struct Case {
    std::vector<std::string> Args;
    std::vector<std::string> Positional;
    bool DryRun;
  };
  const Case cases[] = {
      {{"defs.txt", "0", "t", "2"}, {"defs.txt", "0", "t", "2"}, false},
      {{"--dry-run", "defs.txt", "0", "t"}, {"defs.txt", "0", "t"}, true},
      {{"defs.txt", "0", "--dry-run", "t", "2"}, {"defs.txt", "0", "t", "2"}, true},
      {{"defs.txt", "0", "t", "2", "--dry-run", "--dry-run"}, {"defs.txt", "0", "t", "2"}, true},
      // Only the exact text: anything else stays an argument.
      {{"defs.txt", "0", "t", "--DRY-RUN"}, {"defs.txt", "0", "t", "--DRY-RUN"}, false},
      {{"defs.txt", "0", "t", "--dry-run=1"}, {"defs.txt", "0", "t", "--dry-run=1"}, false},
  };
  for (const Case& c : cases) {
    patcher::RunOptions options;
    EXPECT_EQ(patcher::TakeLongOptions(c.Args, options), c.Positional) << c.Args.size();
    EXPECT_EQ(options.DryRun, c.DryRun) << c.Args.size();
  }
  // Both long options in one command line, each setting its own flag.
  patcher::RunOptions both;
  EXPECT_EQ(patcher::TakeLongOptions({"--disc", "defs.txt", "--dry-run", "0", "t"}, both),
            (std::vector<std::string>{"defs.txt", "0", "t"}));
  EXPECT_TRUE(both.DryRun);
  EXPECT_TRUE(both.Disc);
}

TEST_F(StartUpTest, ForcedModeDropsTheAsterisks) {
  TaggingConsole console;
  patcher::RunContext run(console, patcher::ReadRunOptions({"*defs.txt*", "0", "t"}));
  patcher::StartUpTranscript openWords(run.Out);
  patcher::Step<patcher::PatchPlan> started = patcher::StartUp(run, openWords);
  ASSERT_FALSE(started.Ended());
  const patcher::PatchPlan& plan = *started;
  EXPECT_TRUE(run.Options.ForcedMode);
  EXPECT_EQ(run.Options.PatchArg, "defs.txt");
  EXPECT_EQ(run.Options.SecondPatchFile, "");
  EXPECT_EQ(plan.Sources.size(), 2u);
}

TEST_F(StartUpTest, TwoPatchModeSplitsAtTheFirstAsterisk) {
  TaggingConsole console;
  patcher::RunContext run(console, patcher::ReadRunOptions({"a*b*c", "1", "t"}));
  patcher::StartUpTranscript openWords(run.Out);
  patcher::Step<patcher::PatchPlan> started = patcher::StartUp(run, openWords);
  ASSERT_FALSE(started.Ended());
  const patcher::PatchPlan& plan = *started;
  EXPECT_FALSE(run.Options.ForcedMode);
  EXPECT_EQ(run.Options.PatchArg, "a");
  EXPECT_EQ(run.Options.SecondPatchFile, "b*c");
  ASSERT_EQ(plan.Sources.size(), 2u);
  EXPECT_EQ(plan.Sources[0].Name, "a.bin");
  EXPECT_EQ(plan.Sources[0].Name2, "b.bin");
  EXPECT_EQ(plan.Sources[1].Name2, "a.bin");
  EXPECT_EQ(plan.BaseOffset, 1);
}

}  // namespace
