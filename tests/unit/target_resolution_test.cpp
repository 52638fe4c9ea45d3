// Target resolution: the target's text, and file and process targets resolved in-process.

#include "patcher/setup/target_resolution.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <filesystem>
#include <fstream>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <system_error>
#include <vector>

#include "patcher/files/open.h"
#include "patcher/run.h"
#include "patcher/screen.h"
#include "platform/file_stream.h"
#include "platform/files.h"
#include "platform/process.h"
#include "tests/unit/drawn_end.h"
#include "tests/unit/patcher_transcript.h"
#include "tests/unit/recording_console.h"
#include "tests/unit/scratch_dir.h"

namespace {

namespace fs = std::filesystem;
using testing_support::RecordingConsole;

TEST(FileTargetText, StrippedAsEachFlavourWants) {
  const struct {
    char Separator;
    std::string_view Target, Stripped;
  } cases[] = {
      // Windows: separators and blanks go at both ends; a leading one does not mean the root.
      {'\\', "\\game.bin", "game.bin"},
      {'\\', ".\\game.bin", ".\\game.bin"},
      {'\\', "C:\\dir\\", "C:\\dir"},
      {'\\', " \\ \\C:\\games\\game.bin\\ ", "C:\\games\\game.bin"},
      {'\\', "\\", "\\"},
      {'\\', "\\\\\\", "\\"},
      {'\\', " \\ ", " "},  // a blank, a separator, then a blank that is the last character
      {'\\', "a/b\\", "a/b"},
      // POSIX: a leading '/' stays, so the path stays absolute; blanks still go.
      {'/', "/tmp/game.bin", "/tmp/game.bin"},
      {'/', "  /tmp/game.bin/ / ", "/tmp/game.bin"},
      {'/', "./game.bin", "./game.bin"},
      {'/', "dir/", "dir"},
      {'/', "/", "/"},
      {'/', "///", "/"},
      {'/', " / ", "/"},
      {'/', "a\\b/\\", "a\\b/\\"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(patcher::StripFileTarget(c.Target, c.Separator), c.Stripped)
        << "'" << c.Target << "' with " << c.Separator;
  }
}

TEST(FileTargetText, OnlyTheFlavoursSeparatorMakesAFile) {
  EXPECT_TRUE(patcher::NamesFileTarget(".\\game.bin", '\\'));
  EXPECT_FALSE(patcher::NamesFileTarget("./game.bin", '\\'));
  EXPECT_TRUE(patcher::NamesFileTarget("./game.bin", '/'));
  EXPECT_FALSE(patcher::NamesFileTarget("a\\b", '/'));
  EXPECT_FALSE(patcher::NamesFileTarget("game.exe", '/'));
}

TEST(ProcessTargetText, TrimmedOfBlanksAndControlCharacters) {
  EXPECT_EQ(patcher::TrimProcessTarget(" \t4712\r\n"), "4712");
  EXPECT_EQ(patcher::TrimProcessTarget("\x01my game.exe\x1f "), "my game.exe");
  EXPECT_EQ(patcher::TrimProcessTarget("\x7fgame\xa0"), "\x7fgame\xa0");
  EXPECT_EQ(patcher::TrimProcessTarget(" \t "), "");
}

// Resolution in a directory of the test's own, in batch use (errors do not wait).
class ResolveTargetTest : public ::testing::Test {
 protected:
  void TearDown() override { target_.Bytes.reset(); }

  std::string Path(const std::string& name) const { return (dir_ / name).string(); }
  void Write(const std::string& name, const std::string& bytes) const {
    std::ofstream(Path(name), std::ios::binary | std::ios::trunc) << bytes;
  }
  // Resolves `target`; returns the error message (its block drawn), or "" when the run goes on.
  std::string Resolve(const std::string& target) {
    run_ = std::make_unique<patcher::RunContext>(
        console_, patcher::RunOptions{.TargetArg = target, .BatchRequest = "0"});
    patcher::OpenTranscript openWords(run_->Out);
    patcher::Step<patcher::ResolvedTarget> resolved = ResolveTarget(*run_, plan_, openWords);
    if (resolved.Ended()) {
      testing_support::DrawEnd(*run_, resolved.End());
      return testing_support::FailureMessage(resolved.End());
    }
    target_ = std::move(*resolved);
    return "";
  }

  testing_support::ScratchDir scratch_;  // also the current directory meanwhile
  fs::path dir_ = scratch_.Path();
  RecordingConsole console_;
  std::unique_ptr<patcher::RunContext> run_;  // the run of the last Resolve
  patcher::PatchPlan plan_;
  patcher::ResolvedTarget target_;
};

// A hard link to a source of either patch is that source, whatever its name.
TEST_F(ResolveTargetTest, HardLinkToASourceIsNoTarget) {
  Write("first.bin", "0123456789");
  Write("second.bin", "0123456789");
  fs::create_hard_link(Path("first.bin"), Path("first-link.bin"));
  fs::create_hard_link(Path("second.bin"), Path("second-link.bin"));
  patcher::SourceEntry source;
  source.Name = "first.bin";
  source.ShortName = patcher::ComparablePath(Path("first.bin"));
  source.Id = patcher::FileIdOf(Path("first.bin"));
  plan_.Sources.push_back(source);
  EXPECT_EQ(Resolve(Path("first-link.bin")), "the target file is also a source file \"first.bin\"");
  EXPECT_EQ(Resolve(Path("second-link.bin")), "") << "a one-patch run";
  target_.Bytes.reset();
  plan_.Sources[0].Name2 = "second.bin";
  plan_.Sources[0].ShortName2 = patcher::ComparablePath(Path("second.bin"));
  plan_.Sources[0].Id2 = patcher::FileIdOf(Path("second.bin"));
  EXPECT_EQ(Resolve(Path("second-link.bin")),
            "the target file is also a source file \"second.bin\"");
}

TEST_F(ResolveTargetTest, FileTargetIsStrippedShownAndOpenedForWriting) {
  Write("game.bin", "0123456789");
  plan_.BaseOffset = 10;
  EXPECT_EQ(Resolve(" " + Path("game.bin") + "/ "), "");
  EXPECT_EQ(target_.Name, Path("game.bin"));
  EXPECT_EQ(console_.Text(), "\nFILE: " + Path("game.bin") + "\n");
  EXPECT_EQ(console_.Pieces()[1], (RecordingConsole::Piece{patcher::White, "FILE: "}));
  EXPECT_EQ(console_.Pieces()[2],
            (RecordingConsole::Piece{patcher::LightGreen, Path("game.bin") + "\n"}));
  EXPECT_TRUE(target_.Writable);
  EXPECT_EQ(target_.Pid, 0u);
  ASSERT_TRUE(target_.Bytes);
  const platform::Result<std::optional<std::int64_t>> size = target_.Bytes->Size();
  ASSERT_TRUE(size) << size.Error().message();
  EXPECT_EQ(*size, std::optional<std::int64_t>(10));
}

TEST_F(ResolveTargetTest, FileTargetsThatAreRefused) {
  Write("game.bin", "0123456789");
  Write("source.bin", "s");
  fs::create_directories(Path("dir"));
  patcher::SourceEntry source;
  source.Name = "data/source.bin";
  source.ShortName = patcher::ComparablePath(Path("source.bin"));
  plan_.Sources.push_back(std::move(source));

  EXPECT_EQ(Resolve(Path("missing.bin")), "target file not found \"" + Path("missing.bin") + "\"");
  EXPECT_EQ(Resolve(Path("dir") + "/"), "target file not found \"" + Path("dir") + "\"");
  EXPECT_EQ(Resolve("/"), "target file not found \"/\"");
  EXPECT_EQ(Resolve(Path("source.bin")),
            "the target file is also a source file \"data/source.bin\"");
  EXPECT_EQ(Resolve("/proc/self/exe"), "patch target is the current Tavrolinde executable!");
  plan_.BaseOffset = 11;
  EXPECT_EQ(Resolve(Path("game.bin")), "target size (10) is smaller than offset");
}

TEST_F(ResolveTargetTest, FileTargetLockedByAnotherWriterIsReadOnlyWithAWarning) {
  Write("game.bin", "0123456789");
  auto writer = platform::FileStream::Open(Path("game.bin"), platform::FileAccess::ReadWrite,
                                           platform::FileShare::Exclusive,
                                           platform::FileDisposition::OpenExisting);
  ASSERT_TRUE(writer);
  EXPECT_EQ(Resolve(Path("game.bin")), "");
  EXPECT_EQ(console_.Text(), "\nFILE: " + Path("game.bin") +
                                 "\n\nERROR: write access denied, pathing this target is "
                                 "impossible!\n");
  EXPECT_FALSE(target_.Writable);
  ASSERT_TRUE(target_.Bytes);
  char byte = 0;
  EXPECT_TRUE(static_cast<bool>(target_.Bytes->Read(0, &byte, 1)));
  EXPECT_EQ(byte, '0');
}

TEST_F(ResolveTargetTest, OwnProcessByIdAmongBlanksIsFoundAndRefused) {
  const std::string pid = std::to_string(platform::CurrentProcessId());
  EXPECT_EQ(Resolve("\t " + pid + " \r"), " patch target is the current Tavrolinde process!");
  EXPECT_EQ(console_.Text(),
            "\nPROCESS: \"" + pid + "\" (" + pid + ")\n" +
                transcript::PlainFailBatch(" patch target is the current Tavrolinde process!"));
}

TEST_F(ResolveTargetTest, ProcessIdsMatchOnlyInPlainDecimal) {
  const std::string pid = std::to_string(platform::CurrentProcessId());
  EXPECT_EQ(Resolve("0" + pid), "can`t find target process: \"0" + pid + "\"");
  EXPECT_EQ(Resolve("+" + pid), "can`t find target process: \"+" + pid + "\"");
}

TEST_F(ResolveTargetTest, BareNameOfAFileHereGetsTheHintAndStillMeansAProcess) {
  fs::current_path(dir_);
  Write("no-such-process.bin", "x");
  EXPECT_EQ(Resolve("no-such-process.bin"), "can`t find target process: \"no-such-process.bin\"");
  using Piece = RecordingConsole::Piece;
  const std::vector<Piece> hint = {
      {patcher::LightCyan, "\nHint:\t"},
      {patcher::White,
       "There`s a file \"no-such-process.bin\" here; to patch it instead,\n\tuse the path with "
       "\"/\" as a target (\""},
      {patcher::Yellow, "./no-such-process.bin"},
      {patcher::White, "\")\n"},
  };
  ASSERT_GE(console_.Pieces().size(), hint.size());
  EXPECT_EQ(std::vector<Piece>(console_.Pieces().begin(), console_.Pieces().begin() + 4), hint);
}

// Process memory that holds nothing: the choice of the process never reads it.
class NoMemory : public platform::ProcessMemory {
 public:
  platform::Transfer Read(std::uint64_t, void*, std::uint64_t) override { return {}; }
  platform::Transfer Write(std::uint64_t, const void*, std::uint64_t) override { return {}; }
  std::unique_ptr<platform::MemoryMap> Map() override { return nullptr; }
};

// A process list of the test's own; every process may be opened with any access.
patcher::ProcessServices FakeProcesses(std::vector<platform::ProcessEntry> list) {
  patcher::ProcessServices services;
  services.ListProcesses = [list] { return platform::ProcessList(list); };
  services.CurrentProcessId = [] { return std::uint32_t{1}; };
  services.OpenProcess = [](std::uint32_t, std::uint32_t) -> platform::OpenedProcess {
    return std::unique_ptr<platform::ProcessMemory>(new NoMemory);
  };
  return services;
}

TEST(ProcessTargetChoice, TheLastListedMatchIsChosen) {
  const struct {
    const char* Name;
    std::vector<platform::ProcessEntry> List;
    std::string Target;
    std::uint32_t Chosen;
  } cases[] = {
      {"two of one name", {{10, "game.exe"}, {20, "game.exe"}, {30, "other.exe"}}, "game.exe", 20},
      {"the same two listed the other way", {{20, "game.exe"}, {10, "game.exe"}}, "game.exe", 10},
      {"one by its name, a later one by its id", {{10, "20"}, {20, "x"}}, "20", 20},
      {"one by its id, a later one by its name", {{20, "x"}, {10, "20"}}, "20", 10},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.Name);
    RecordingConsole console;
    patcher::RunContext run(console, {.TargetArg = c.Target}, FakeProcesses(c.List));
    patcher::OpenTranscript openWords(run.Out);
    patcher::PatchPlan emptyPlan;
    patcher::Step<patcher::ResolvedTarget> resolved =
        patcher::ResolveTarget(run, emptyPlan, openWords);
    ASSERT_FALSE(resolved.Ended());
    const patcher::ResolvedTarget& target = *resolved;
    EXPECT_EQ(target.Pid, c.Chosen);
    EXPECT_EQ(console.Text(),
              "\nPROCESS: \"" + c.Target + "\" (" + std::to_string(c.Chosen) + ")\n");
    EXPECT_TRUE(target.Writable);
    ASSERT_TRUE(target.Bytes);
    const platform::Result<std::optional<std::int64_t>> size = target.Bytes->Size();
    ASSERT_TRUE(size);
    EXPECT_EQ(*size, std::nullopt);  // a process target has no size
  }
}

// No process matches: standard error gives the rule and the processes whose names differ only
// in the letter case or the extension, each name once.
TEST(ProcessTargetChoice, NoMatchNamesTheNearlyMatchingProcesses) {
  const std::string rule =
      "Tavrolinde: no running process has the executable name or process id \"epsxe.exe\"; names "
      "are compared exactly, letter case and extension included.";
  const std::string near =
      "Tavrolinde: running processes whose names differ only in letter case "
      "or extension: ";
  const struct {
    const char* Name;
    std::vector<platform::ProcessEntry> List;
    std::vector<std::string> Explanation;
  } cases[] = {
      {"none near", {{10, "game.exe"}, {20, "epsxe2.exe"}}, {rule}},
      {"letter case and extension",
       {{10, "ePSXe.exe"}, {11, "epsxe"}, {12, "other.exe"}, {13, "EPSXE.BIN"}},
       {rule, near + "\"ePSXe.exe\" (10), \"epsxe\" (11), \"EPSXE.BIN\" (13)."}},
      {"many of one name",
       {{10, "ePSXe.exe"},
        {11, "ePSXe.exe"},
        {12, "ePSXe.exe"},
        {13, "ePSXe.exe"},
        {14, "ePSXe.exe"}},
       {rule, near + "\"ePSXe.exe\" (10, 11, 12 and 2 more)."}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.Name);
    RecordingConsole console;
    patcher::RunContext run(console, {.TargetArg = "epsxe.exe", .BatchRequest = "1"},
                            FakeProcesses(c.List));
    patcher::OpenTranscript openWords(run.Out);
    patcher::PatchPlan emptyPlan;
    patcher::Step<patcher::ResolvedTarget> resolved =
        patcher::ResolveTarget(run, emptyPlan, openWords);
    ASSERT_TRUE(resolved.Ended());
    EXPECT_EQ(testing_support::FailureMessage(resolved.End()),
              "can`t find target process: \"epsxe.exe\"");
    EXPECT_EQ(console.DiagnosticLines(), c.Explanation);
  }
}

}  // namespace
