#include <gtest/gtest.h>

#include <functional>
#include <new>
#include <stdexcept>
#include <string>
#include <vector>

#include "patcher/exits.h"
#include "patcher/screen.h"
#include "patcher/steps.h"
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
    patcher::RunContext state(console);
    if (c.Batch) state.Options.BatchRequest = "1";
    EXPECT_THROW(patcher::Fail(state, "no source files defined"), patcher::SilentAbort) << c.Name;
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
  EXPECT_THROW(patcher::Fail(state, "x"), patcher::SilentAbort);
  EXPECT_EQ(console.Text(), "   Check: a - " + kEnd + kEnd + kEnd + "Error: x" + kEnd + kEnd +
                                "(press ENTER to exit)" + kEnd);
}

struct FinishCase {
  const char* Name;
  bool Batch;
  bool Wait;
  Pieces Tail;
  int Reads;
};

TEST(Finish, PrintsTheMessageAndEndsWithItsExitCode) {
  const FinishCase cases[] = {
      {"interactive, no wait", false, false, {}, 0},
      {"batch, no wait", true, false, {}, 0},
      {"interactive, wait", false, true, {}, 1},
      {"batch, wait", true, true, {{LightCyan, "[auto exit]" + kEnd}}, 0},
  };
  for (const auto& c : cases) {
    RecordingConsole console({"typed"}, kDefault);
    patcher::RunContext state(console);
    if (c.Batch) state.Options.BatchRequest = "0";
    int exitCode = -1;
    try {
      patcher::Finish(state, "Patching done, press ENTER to exit...", 1, c.Wait);
    } catch (const patcher::RunFinished& finished) {
      exitCode = finished.ExitCode;
    }
    EXPECT_EQ(exitCode, 1) << c.Name;
    Pieces expected{{kDefault, kEnd},
                    {Yellow, "Patching done, press ENTER to exit..." + kEnd + kEnd}};
    expected.insert(expected.end(), c.Tail.begin(), c.Tail.end());
    EXPECT_EQ(console.Pieces(), expected) << c.Name;
    EXPECT_EQ(console.Reads(), c.Reads) << c.Name;
    EXPECT_EQ(console.CurrentAttribute(), kDefault) << c.Name;
  }
}

// A terminal's end of input (Ctrl+D) is met once: a later read would wait again. So once a read
// has met it, the waits of Fail and Finish read nothing.
TEST(Screen, ReadsNothingMoreOnceTheInputHasEnded) {
  const std::function<void(patcher::RunContext&)> waits[] = {
      [](patcher::RunContext& state) { patcher::Fail(state, "No input, exiting!"); },
      [](patcher::RunContext& state) { patcher::Finish(state, "done", 0, true); },
  };
  for (const auto& wait : waits) {
    RecordingConsole console({}, kDefault);
    patcher::RunContext state(console);
    EXPECT_EQ(state.Out.ReadLine(), "");
    ASSERT_TRUE(state.Out.InputEnded());
    try {
      wait(state);
    } catch (const patcher::SilentAbort&) {
    } catch (const patcher::RunFinished&) {
    }
    EXPECT_EQ(console.Reads(), 1);
  }
}

TEST(FailOnError, TurnsEveryFailureIntoOneFail) {
  const std::function<void()> failures[] = {
      [] { throw patcher::SilentAbort{}; },
      [] { throw std::runtime_error("platform"); },
      [] { throw std::bad_alloc(); },
  };
  for (const auto& failure : failures) {
    RecordingConsole console;
    patcher::RunContext state(console);
    state.Options.BatchRequest = "1";
    EXPECT_THROW(patcher::FailOnError(state, "testing FAILED!", failure), patcher::SilentAbort);
    EXPECT_NE(console.Text().find("Error: testing FAILED!"), std::string::npos);
  }
}

// The reason goes to standard error, before the error block: a platform call's error code as the
// system words it, exhausted memory, or nothing for an abort that has printed its own line.
TEST(FailOnError, ExplainsTheReasonOnStandardError) {
  struct Case {
    const char* Name;
    std::function<void()> Raise;
    bool Fails;
    std::vector<std::string> Explained;
  };
  const std::string full = std::make_error_code(std::errc::no_space_on_device).message();
  const Case cases[] = {
      {"a platform call's failure",
       [] { patcher::Must(std::make_error_code(std::errc::no_space_on_device)); },
       true,
       {"Tavrolinde: " + full}},
      {"a failed result",
       [] {
         patcher::Must(platform::Result<int>(std::make_error_code(std::errc::no_space_on_device)));
       },
       true,
       {"Tavrolinde: " + full}},
      {"exhausted memory", [] { throw std::bad_alloc(); }, true, {"Tavrolinde: not enough memory"}},
      {"an abort", [] { throw patcher::SilentAbort{}; }, true, {}},
      {"a success", [] { patcher::Must(std::error_code()); }, false, {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.Name);
    RecordingConsole console;
    patcher::RunContext state(console);
    state.Options.BatchRequest = "1";
    if (c.Fails) {
      EXPECT_THROW(patcher::FailOnError(state, "testing FAILED!", c.Raise), patcher::SilentAbort);
    } else {
      EXPECT_NO_THROW(patcher::FailOnError(state, "testing FAILED!", c.Raise));
    }
    EXPECT_EQ(console.DiagnosticLines(), c.Explained);
  }
}

TEST(FailOnError, LetsAFinishThrough) {
  RecordingConsole console;
  patcher::RunContext state(console);
  state.Options.BatchRequest = "1";
  EXPECT_THROW(patcher::FailOnError(state, "testing FAILED!",
                                    [&] { patcher::Finish(state, "done", 0, false); }),
               patcher::RunFinished);
  EXPECT_EQ(console.Text().find("Error"), std::string::npos);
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

}  // namespace
