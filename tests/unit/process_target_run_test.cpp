// Whole runs on a process target that the test plays: a fake process list, and fake process memory
// that can refuse to be opened or stop reading. These show what a real process on this machine
// never does (no list, no read access, no write access, a read that fails late).

#include <gtest/gtest.h>

#include <cstdint>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "patcher/run.h"
#include "platform/process.h"
#include "tests/unit/fake_process_memory.h"
#include "tests/unit/patcher_transcript.h"
#include "tests/unit/scratch_dir.h"
#include "tests/unit/tagging_console.h"

namespace {

using namespace transcript;

using testing_support::FakeProcessMemory;
using testing_support::ScratchDir;
using testing_support::TaggingConsole;

constexpr std::uint32_t kPid = 4242;
constexpr std::uint32_t kReadAccess = platform::kProcessVmRead;
constexpr std::uint32_t kWriteAccess =
    platform::kProcessVmOperation | platform::kProcessVmRead | platform::kProcessVmWrite;

// The target's data block; the patch's base offset points at it.
constexpr std::uint64_t kBlock = 0x10000;
const std::string kBlockBytes = "0123456789abcdef";

// What each open hands the patcher: a view of the test's one fake process, so that the test can
// look at its bytes afterwards. Reads fail once the good reads granted to the process are spent.
class ProcessView : public platform::ProcessMemory {
 public:
  ProcessView(FakeProcessMemory& memory, std::optional<int>& goodReadsLeft)
      : memory_(memory), goodReadsLeft_(goodReadsLeft) {}

  platform::Transfer Read(std::uint64_t address, void* buffer, std::uint64_t count) override {
    if (goodReadsLeft_) {
      if (*goodReadsLeft_ == 0) return {};
      --*goodReadsLeft_;
    }
    return memory_.Read(address, buffer, count);
  }
  platform::Transfer Write(std::uint64_t address, const void* buffer,
                           std::uint64_t count) override {
    return memory_.Write(address, buffer, count);
  }
  std::unique_ptr<platform::MemoryMap> Map() override { return memory_.Map(); }

 private:
  FakeProcessMemory& memory_;
  std::optional<int>& goodReadsLeft_;
};

const std::string kProcessLine =
    "\n{White}PROCESS: {LightGreen}\"game.exe\" (" + std::to_string(kPid) + ")\n{Default}";

// Why the fake process refuses an open.
const std::string kRefusal = std::make_error_code(std::errc::permission_denied).message();

// A patch of two sources in a directory of its own: a.bin differs from the target's bytes at
// its place, b.bin equals them.
class FakeProcessRun : public ::testing::Test {
 protected:
  FakeProcessRun() {
    dir_.Write("defs.txt", "0 a.bin\n8 b.bin\n");
    dir_.Write("a.bin", "abcd");
    dir_.Write("b.bin", "89");
    memory_.AddRegion(kBlock, 64);
    memory_.Put(kBlock, kBlockBytes);
  }

  patcher::ProcessServices Processes() {
    patcher::ProcessServices services;
    services.ListProcesses = [this]() -> platform::ProcessList {
      if (listFails_) return std::make_error_code(std::errc::permission_denied);
      return processes_;
    };
    services.CurrentProcessId = [this] { return ownId_; };
    services.OpenProcess = [this](std::uint32_t id,
                                  std::uint32_t access) -> platform::OpenedProcess {
      opens_.push_back(access);
      const bool refused = id != kPid || (access & kReadAccess) == 0 || !readable_ ||
                           ((access & platform::kProcessVmWrite) != 0 && !writable_);
      if (refused) return std::make_error_code(std::errc::permission_denied);
      return std::unique_ptr<platform::ProcessMemory>(
          std::make_unique<ProcessView>(memory_, goodReadsLeft_));
    };
    return services;
  }

  // A batch run on the process "game.exe" with the block as base offset, on a fresh console;
  // the exit code.
  int Run(const std::string& batchRequest) {
    console_ = std::make_unique<TaggingConsole>();
    opens_.clear();
    return patcher::RunPatcher(*console_, {"defs.txt", "10000h", "game.exe", batchRequest},
                               Processes());
  }

  // The transcript after the "Target: " header line, where the target's own lines begin.
  std::string AfterTargetHeader() const {
    const std::string& text = console_->Tagged();
    const std::size_t header = text.find("Target: ");
    EXPECT_NE(header, std::string::npos) << text;
    const std::string lineEnd = "\n{Default}";
    return text.substr(text.find(lineEnd, header) + lineEnd.size());
  }

  static std::string ReadFile(const std::string& name) {
    std::ifstream file(name, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(file), {});
  }

  ScratchDir dir_;
  std::unique_ptr<TaggingConsole> console_;
  FakeProcessMemory memory_;
  std::vector<platform::ProcessEntry> processes_ = {{1, "init"}, {kPid, "game.exe"}};
  bool listFails_ = false;
  std::uint32_t ownId_ = 7;
  bool readable_ = true;
  bool writable_ = true;
  std::optional<int> goodReadsLeft_;  // none: every read succeeds
  std::vector<std::uint32_t> opens_;  // the access asked for by every open, in order
};

TEST_F(FakeProcessRun, ProcessTargetsRefusedBeforeTheirMemoryIsUsed) {
  struct Case {
    const char* Name;
    bool ListFails;
    std::uint32_t OwnId;
    bool Readable;
    std::string Expected;
    std::vector<std::uint32_t> Opens;
    std::vector<std::string> Explained = {};  // standard error
  };
  const Case cases[] = {
      {"no process list", true, 7, true, FailBatch("can`t enumerate system processes"), {}},
      {"the patcher's own process",
       false,
       kPid,
       true,
       kProcessLine + FailBatch(" patch target is the current Tavrolinde process!"),
       {}},
      {"no read access",
       false,
       7,
       false,
       kProcessLine + FailBatch("can`t access the procees memory for \"game.exe\" (4242)"),
       {kReadAccess},
       {"Tavrolinde: the process 4242 cannot be opened for reading: " + kRefusal}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.Name);
    listFails_ = c.ListFails;
    ownId_ = c.OwnId;
    readable_ = c.Readable;

    EXPECT_EQ(Run("*"), 0);

    EXPECT_EQ(AfterTargetHeader(), c.Expected);
    EXPECT_EQ(opens_, c.Opens);
    EXPECT_EQ(console_->DiagnosticLines(), c.Explained);
    EXPECT_TRUE(memory_.Reads().empty());
    EXPECT_EQ(console_->Reads(), 0);
  }
}

TEST_F(FakeProcessRun, WithoutWriteAccessTheRunGoesOnAndTheCommitIsDenied) {
  writable_ = false;

  EXPECT_EQ(Run("*"), 0);

  const std::string warning =
      "\n{LightMagenta}ERROR: {LightRed}writing access denied,{LightCyan} pathing this target is "
      "impossible!\n{Default}";
  const std::string after = AfterTargetHeader();
  EXPECT_TRUE(after.starts_with(kProcessLine + warning + "\n")) << after;
  EXPECT_TRUE(after.ends_with("{White}0\n{Default}\n{Default}" + FailBatch("patching FAILED!")))
      << after;
  // The probes, then the target kept open for reading only.
  EXPECT_EQ(opens_, (std::vector<std::uint32_t>{kReadAccess, kWriteAccess, kReadAccess}));
  EXPECT_EQ(console_->DiagnosticLines().front(),
            "Tavrolinde: the process 4242 cannot be opened for writing: " + kRefusal);
  EXPECT_TRUE(memory_.Writes().empty());
  EXPECT_EQ(memory_.Bytes(kBlock).substr(0, kBlockBytes.size()), kBlockBytes);
  // The check pass knew: the commit touched no backup.
  EXPECT_FALSE(std::filesystem::exists("a.bin.0"));
}

TEST_F(FakeProcessRun, RebuildWhoseReadFailsLeavesTheSourcesAlone) {
  goodReadsLeft_ = 2;  // one read of each source in the check pass, then none

  EXPECT_EQ(Run("-0"), 0);

  const std::string after = AfterTargetHeader();
  EXPECT_TRUE(after.starts_with(kProcessLine + "\n")) << after;
  EXPECT_NE(after.find("{LightCyan}[auto continue]\n"), std::string::npos) << after;
  EXPECT_TRUE(
      after.ends_with("{LightCyan}   Save: {White}65536 to \"a.bin\" - "
                      "{Default}{LightRed}memory reading failed\n{Default}" +
                      FailBatch("patch rebuilding FAILED!")))
      << after;
  EXPECT_EQ(opens_, (std::vector<std::uint32_t>{kReadAccess, kWriteAccess, kWriteAccess}));
  EXPECT_EQ(ReadFile("a.bin"), "abcd");
  EXPECT_EQ(ReadFile("b.bin"), "89");
}

}  // namespace
