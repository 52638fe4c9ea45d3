#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <new>
#include <stdexcept>
#include <string>
#include <string_view>
#include <system_error>
#include <vector>

#include "patcher/files/open.h"
#include "patcher/outcomes.h"
#include "patcher/run.h"
#include "patcher/screen.h"
#include "recording_console.h"
#include "tests/unit/scratch_dir.h"

namespace {

using patcher::LightCyan;
using patcher::LightMagenta;
using patcher::LightRed;
using patcher::Yellow;
using testing_support::RecordingConsole;
using Pieces = std::vector<RecordingConsole::Piece>;

constexpr std::uint16_t kDefault = 7;

const std::string kEnd(platform::kLineEnd);

TEST(Screen, WritesTabsAndLineEndsOnlyForPositiveCounts) {
  RecordingConsole console;
  patcher::Screen out(console);
  out.NewLines(0);
  out.NewLines(-2);
  out.Indent(0);
  out.Indent(-1);
  EXPECT_EQ(console.Text(), "");
  out.Indent(4);
  out.NewLines(2);
  EXPECT_EQ(console.Text(), "\t\t\t\t" + kEnd + kEnd);
}

TEST(Screen, EndLineEndsTheLineInItsColourThenRestoresTheDefault) {
  RecordingConsole console({}, kDefault);
  patcher::Screen out(console);
  EXPECT_EQ(console.CurrentAttribute(), kDefault);  // set-up changes no colour
  out.Paint(Yellow, "a");
  out.EndLine();
  out.Put("b");
  out.SetColor(LightRed);
  out.ResetColor();
  EXPECT_EQ(console.Pieces(), (Pieces{{Yellow, "a" + kEnd}, {kDefault, "b"}}));
  EXPECT_EQ(console.CurrentAttribute(), kDefault);
}

TEST(Screen, DefaultColorIsTheConsolesOwn) {
  RecordingConsole console({}, 0x1e);
  patcher::Screen out(console);
  EXPECT_EQ(out.DefaultColor(), 0x1e);
  out.SetColor(LightRed);
  out.ResetColor();
  EXPECT_EQ(console.CurrentAttribute(), 0x1e);
}

struct ExitCase {
  const char* Name;
  bool Batch;
  Pieces Tail;  // what follows the error block
  int Reads;
};

TEST(Fail, PrintsTheErrorBlockThenWaitsOrNot) {
  const ExitCase cases[] = {
      {"interactive", false, {{Yellow, "(press ENTER to exit)" + kEnd}}, 1},
      {"batch", true, {{LightCyan, "[auto exit]" + kEnd}}, 0},
  };
  for (const auto& c : cases) {
    RecordingConsole console({"typed"}, kDefault);
    patcher::RunContext state(console, {.BatchRequest = c.Batch ? "1" : ""});
    EXPECT_EQ(patcher::DrawRunEnd(state, patcher::Failed{patcher::Outcome::kNoSourceFiles}), 0)
        << c.Name;
    Pieces expected{{kDefault, kEnd + kEnd + kEnd},
                    {LightRed, "Error: "},
                    {LightMagenta, "no source files defined" + kEnd + kEnd}};
    expected.insert(expected.end(), c.Tail.begin(), c.Tail.end());
    EXPECT_EQ(console.Pieces(), expected) << c.Name;
    EXPECT_EQ(console.Reads(), c.Reads) << c.Name;
    EXPECT_EQ(console.CurrentAttribute(), kDefault) << c.Name;
  }
}

TEST(Fail, EndsAnOpenLineWithTheFirstLineEnd) {
  RecordingConsole console({}, kDefault);
  patcher::RunContext state(console);
  state.Out.Put("   Check: a - ");
  EXPECT_EQ(patcher::DrawRunEnd(state, patcher::Failed{patcher::Outcome::kTestingFailed}), 0);
  EXPECT_EQ(console.Text(), "   Check: a - " + kEnd + kEnd + kEnd + "Error: testing FAILED!" +
                                kEnd + kEnd + "(press ENTER to exit)" + kEnd);
}

struct FinishCase {
  const char* Name;
  bool Batch;
  patcher::Outcome What;
  std::string Text;
  int ExitCode;
  Pieces Tail;
  int Reads;
};

// The outcome gives the words, the wait and the exit code: 1 only after a completed commit.
TEST(Finish, PrintsTheMessageAndEndsWithItsExitCode) {
  using enum patcher::Outcome;
  const std::string done = "Patching done, press ENTER to exit...";
  const std::string nothing = "[nothing to do, exiting]";
  const FinishCase cases[] = {
      {"interactive, no wait", false, kNothingToDo, nothing, 0, {}, 0},
      {"batch, no wait", true, kNothingToDo, nothing, 0, {}, 0},
      {"interactive, wait", false, kPatchingDone, done, 1, {}, 1},
      {"batch, wait", true, kPatchingDone, done, 1, {{LightCyan, "[auto exit]" + kEnd}}, 0},
  };
  for (const auto& c : cases) {
    RecordingConsole console({"typed"}, kDefault);
    patcher::RunContext state(console, {.BatchRequest = c.Batch ? "0" : ""});
    const int exitCode = patcher::DrawRunEnd(state, patcher::Finished{c.What});
    EXPECT_EQ(exitCode, c.ExitCode) << c.Name;
    Pieces expected{{kDefault, kEnd}, {Yellow, c.Text + kEnd + kEnd}};
    expected.insert(expected.end(), c.Tail.begin(), c.Tail.end());
    EXPECT_EQ(console.Pieces(), expected) << c.Name;
    EXPECT_EQ(console.Reads(), c.Reads) << c.Name;
    EXPECT_EQ(console.CurrentAttribute(), kDefault) << c.Name;
  }
}

// A terminal's end of input (Ctrl+D) is met once: a later read would wait again. So once a read
// has met it, the waits of the error block and of the last message read nothing.
TEST(Screen, ReadsNothingMoreOnceTheInputHasEnded) {
  const patcher::RunEnd ends[] = {
      patcher::Failed{patcher::Outcome::kNoInput},
      patcher::Finished{patcher::Outcome::kRestoringDone},
  };
  for (const auto& end : ends) {
    RecordingConsole console({}, kDefault);
    patcher::RunContext state(console);
    EXPECT_EQ(*state.Out.ReadLine(), "");
    ASSERT_TRUE(state.Out.InputEnded());
    patcher::DrawRunEnd(state, end);
    EXPECT_EQ(console.Reads(), 1);
  }
}

TEST(DrawRunEnd, ACancelledRunSaysNothingChangedAndEndsWithZero) {
  RecordingConsole console({"typed"}, kDefault);
  patcher::RunContext state(console);
  EXPECT_EQ(patcher::DrawRunEnd(state, patcher::Cancelled{}), 0);
  EXPECT_EQ(console.Text(), kEnd + "Cancelled, nothing changed." + kEnd + kEnd);
  EXPECT_EQ(console.Reads(), 0);
}

// The reason of a failure inside an operation (a platform call's error code as the system words
// it, exhausted memory, a file that could not be opened) goes to standard error when the error
// block is drawn; a failure without one (a refusal that its step has told) adds no line.
TEST(FailureReason, ExplainsTheFailureOnStandardError) {
  struct Case {
    const char* Name;
    std::error_code Error;
    std::string Unopened;
    std::vector<std::string> Explained;
  };
  const auto words = [](std::errc error) { return std::make_error_code(error).message(); };
  const Case cases[] = {
      {"a platform call's failure",
       std::make_error_code(std::errc::no_space_on_device),
       "",
       {"Tavrolinde: " + words(std::errc::no_space_on_device)}},
      {"another program's lock",
       std::make_error_code(std::errc::device_or_resource_busy),
       "",
       {"Tavrolinde: " + words(std::errc::device_or_resource_busy) +
        " (in use by another program)"}},
      {"exhausted memory",
       std::make_error_code(std::errc::not_enough_memory),
       "",
       {"Tavrolinde: not enough memory"}},
      {"a file that cannot be opened",
       std::make_error_code(std::errc::is_a_directory),
       "a.bin.3",
       {"Tavrolinde: \"a.bin.3\" cannot be opened: " + words(std::errc::is_a_directory)}},
      {"a refusal told before", {}, "", {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.Name);
    RecordingConsole console;
    patcher::RunContext state(console, {.BatchRequest = "1"});
    patcher::Failed failed{patcher::Outcome::kTestingFailed};
    if (c.Error) failed.Reason = patcher::FailureReason(c.Error, c.Unopened);
    patcher::DrawRunEnd(state, failed);
    EXPECT_EQ(console.DiagnosticLines(), c.Explained);
    EXPECT_NE(console.Text().find("Error: testing FAILED!"), std::string::npos);
  }
}

TEST(RunPatcher, AFailEndsTheRunWithExitCodeZero) {
  RecordingConsole console({"", ""});
  EXPECT_EQ(patcher::RunPatcher(console, {"defs.txt", "0"}), 0);
  EXPECT_EQ(console.Reads(), 1);
  // Standard error explains the short command line; the transcript stays the error block.
  EXPECT_EQ(console.DiagnosticLines().front(),
            "Tavrolinde: too few arguments: 2 given, at least 3 needed.");
}

// A failure that no step expects, raised where the run asks for the process list: the run ends
// with exit code 0 as an abort does, its transcript stops where the failure struck, and one line
// on standard error names the failure.
TEST(RunPatcher, AnUnexpectedFailureIsNamedOnStandardErrorAndEndsWithZero) {
  struct Case {
    const char* Name;
    std::function<void()> Raise;
    std::string Line;
  };
  const Case cases[] = {
      {"a standard exception", [] { throw std::runtime_error("list broke"); },
       "Tavrolinde: unexpected failure: list broke"},
      {"exhausted memory", [] { throw std::bad_alloc(); },
       "Tavrolinde: unexpected failure: " + std::string(std::bad_alloc().what())},
      {"something that is no exception", [] { throw 42; },
       "Tavrolinde: unexpected failure of an unknown kind"},
  };
  testing_support::ScratchDir dir;
  dir.Write("defs.txt", "0 a.bin\n");
  dir.Write("a.bin", "ab");
  for (const Case& c : cases) {
    SCOPED_TRACE(c.Name);
    patcher::ProcessServices processes;
    processes.ListProcesses = [&c]() -> platform::ProcessList {
      c.Raise();
      return std::vector<platform::ProcessEntry>{};
    };
    RecordingConsole console;

    EXPECT_EQ(patcher::RunPatcher(console, {"defs.txt", "0", "game.exe", "*"}, processes), 0);

    EXPECT_EQ(console.DiagnosticLines(), std::vector<std::string>{c.Line});
    // Nothing after the header: no error block, no prompt, no wait.
    EXPECT_TRUE(console.Text().ends_with("game.exe\"" + kEnd)) << console.Text();
    EXPECT_EQ(console.Reads(), 0);
  }
}

// Standard output that takes no text: its reader went away.
class ClosedConsole : public RecordingConsole {
 public:
  using RecordingConsole::RecordingConsole;
  platform::Result<void> Write(std::string_view) override {
    ++Writes;
    return std::make_error_code(std::errc::broken_pipe);
  }
  int Writes = 0;
};

// Standard input that cannot be read.
class UnreadableConsole : public RecordingConsole {
 public:
  platform::Result<std::string> ReadLine() override {
    ++Reads;
    return std::make_error_code(std::errc::io_error);
  }
  int Reads = 0;
};

std::string Contents(const std::filesystem::path& path) {
  std::ifstream file(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(file), {});
}

// A console that fails stops the run at its first failed write, before anything changes and
// before any wait for an answer; standard error names the failure, and the exit code is 0.
TEST(RunPatcher, AClosedOutputEndsTheRunWithZeroBeforeAnythingChanges) {
  struct Case {
    const char* Name;
    std::vector<std::string> Arguments;
  };
  const Case cases[] = {
      {"a request for the version", {"--version"}},
      {"a short command line", {"defs.txt", "0"}},
      {"a batch commit", {"defs.txt", "0", "./game.bin", "*"}},
      {"an interactive run", {"defs.txt", "0", "./game.bin"}},
  };
  const std::string lost = "Tavrolinde: unexpected failure: write to standard output: " +
                           std::make_error_code(std::errc::broken_pipe).message();
  for (const Case& c : cases) {
    SCOPED_TRACE(c.Name);
    testing_support::ScratchDir dir;
    dir.Write("defs.txt", "0 a.bin\n");
    dir.Write("a.bin", "ab");
    dir.Write("game.bin", "xyz");
    ClosedConsole console({"0", "y", ""});

    EXPECT_EQ(patcher::RunPatcher(console, c.Arguments), 0);

    EXPECT_EQ(console.Writes, 1);  // nothing more is tried after the first failed write
    EXPECT_EQ(console.Reads(), 0);
    ASSERT_FALSE(console.DiagnosticLines().empty());
    EXPECT_EQ(console.DiagnosticLines().back(), lost);
    EXPECT_EQ(Contents(dir.Path() / "game.bin"), "xyz");
    EXPECT_FALSE(std::filesystem::exists(dir.Path() / "a.bin.0"));
  }
}

// Input that cannot be read ends the run at the question, with nothing changed.
TEST(RunPatcher, AnUnreadableInputEndsTheRunWithZeroAtTheQuestion) {
  testing_support::ScratchDir dir;
  dir.Write("defs.txt", "0 a.bin\n");
  dir.Write("a.bin", "ab");
  dir.Write("game.bin", "xyz");
  UnreadableConsole console;

  EXPECT_EQ(patcher::RunPatcher(console, {"defs.txt", "0", "./game.bin"}), 0);

  EXPECT_EQ(console.Reads, 1);
  EXPECT_EQ(console.DiagnosticLines(),
            std::vector<std::string>{"Tavrolinde: unexpected failure: read from standard input: " +
                                     std::make_error_code(std::errc::io_error).message()});
  EXPECT_TRUE(console.Text().ends_with(">> ")) << console.Text();  // no final block
  EXPECT_EQ(Contents(dir.Path() / "game.bin"), "xyz");
}

}  // namespace

namespace {

// The details go into their places as they are: a name that holds braces is not read again.
TEST(RunEndText, PutsEachDetailIntoItsPlace) {
  using enum patcher::Outcome;
  EXPECT_EQ(patcher::RunEndText(kPatchSizesDiffer, {"a{1}.bin", "b.bin", "4", "3"}),
            "patches are different - \"a{1}.bin\" (size: 4) and \"b.bin\" (size: 3)");
  EXPECT_EQ(patcher::RunEndText(kCopyCannotHandle, {"x.bin.4", "-1"}),
            "failed to handle \"x.bin.4\"(/.-1)");
  EXPECT_EQ(
      patcher::RunEndText(kSourcesOverlap, {"c", "7", "2", "b{0}", "0", "8"}),
      "overlaping\ndata \n\t\"c\" (offset: 7, size: 2)\nand \n\t\"b{0}\" (offset: 0, size: 8) !");
}

}  // namespace
