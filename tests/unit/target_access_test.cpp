// Reading and writing target bytes: process targets through a fake process, file targets on a
// real file; addresses that no target can have are refused before anything is touched.

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <limits>
#include <memory>
#include <optional>
#include <string>
#include <system_error>
#include <vector>

#include "patcher/files/target.h"
#include "patcher/outcomes.h"
#include "patcher/run.h"
#include "patcher/screen.h"
#include "platform/file_stream.h"
#include "tests/unit/fake_process_memory.h"
#include "tests/unit/recording_console.h"
#include "tests/unit/scratch_dir.h"

namespace {

namespace fs = std::filesystem;
using testing_support::RecordingConsole;

using testing_support::FakeProcessMemory;

// A transfer as a step that speaks does it: the refusal's red line, and whether it went through.
// A file target's failure is no refusal: it comes back for the step to explain.
bool Spoken(patcher::Screen& out, const patcher::TargetTransfer& transfer) {
  EXPECT_TRUE(transfer) << transfer.Error().message();
  if (!transfer) return false;
  if (patcher::Refused(*transfer)) patcher::PutRefusal(out, *transfer);
  return !patcher::Refused(*transfer);
}
bool TargetRead(patcher::Screen& out, patcher::ResolvedTarget& target, void* buffer,
                std::int64_t address, std::int64_t count) {
  return Spoken(out, patcher::ReadFromTarget(target, buffer, address, count));
}
bool TargetWrite(patcher::Screen& out, patcher::ResolvedTarget& target, const void* buffer,
                 std::int64_t address, std::int64_t count) {
  return Spoken(out, patcher::WriteIntoTarget(target, buffer, address, count));
}

// The process holds 64 bytes "m" from kBase on; a transfer stops at the end of what it holds, as
// a read into an unmapped page does.
constexpr std::uint64_t kHeldBase = 0x10000;
constexpr std::int64_t kBase = static_cast<std::int64_t>(kHeldBase);

std::unique_ptr<FakeProcessMemory> MakeProcess() {
  auto process = std::make_unique<FakeProcessMemory>();
  process->AddRegion(kHeldBase, 64);
  process->Put(kHeldBase, std::string(64, 'm'));
  return process;
}

// Every transfer the process was asked for.
std::size_t Calls(const FakeProcessMemory& process) {
  return process.Reads().size() + process.Writes().size();
}

class TargetAccessTest : public ::testing::Test {
 protected:
  TargetAccessTest() : run_(console_, {.BatchRequest = "0"}) {}

  FakeProcessMemory& UseProcess(bool writable) {
    auto process = MakeProcess();
    FakeProcessMemory& fake = *process;
    state_.Pid = 4242;
    state_.Bytes = patcher::MakeProcessTarget(std::move(process));
    state_.Writable = writable;
    return fake;
  }

  // Runs one call; returns whether the routine refused the transfer.
  template <typename Call>
  static bool Refuses(Call&& call) {
    return !call();
  }

  // The red line of the routine, ended and back in the default colour.
  void ExpectRedLine(const std::string& text) {
    ASSERT_FALSE(console_.Pieces().empty());
    EXPECT_EQ(console_.Pieces().front(), (RecordingConsole::Piece{patcher::LightRed, text + "\n"}));
    EXPECT_EQ(console_.Text(), text + "\n");
    EXPECT_EQ(console_.CurrentAttribute(), 7);
  }

  RecordingConsole console_;
  patcher::RunContext run_;
  patcher::ResolvedTarget state_;
};

TEST_F(TargetAccessTest, ProcessReadsAndWritesTransferEveryByte) {
  FakeProcessMemory& fake = UseProcess(true);
  char buffer[8] = {};
  EXPECT_TRUE(TargetRead(run_.Out, state_, buffer, kBase + 4, 8));
  EXPECT_EQ(std::string(buffer, 8), "mmmmmmmm");
  EXPECT_TRUE(TargetWrite(run_.Out, state_, "patched!", kBase + 60 - 8, 8));
  EXPECT_EQ(fake.Bytes(kHeldBase).substr(52, 8), "patched!");
  EXPECT_EQ(console_.Text(), "");
}

TEST_F(TargetAccessTest, IncompleteProcessTransfersFailWithTheirOwnLine) {
  struct Case {
    const char* Name;
    std::int64_t Address;
    bool Write;
    const char* Line;
  };
  const Case cases[] = {
      {"read running past the held bytes", kBase + 60, false, "memory reading failed"},
      {"read where nothing is held", 16, false, "memory reading failed"},
      {"write running past the held bytes", kBase + 60, true, "memory writing failed"},
      {"write where nothing is held", 16, true, "memory writing failed"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.Name);
    RecordingConsole console;
    patcher::Screen out(console);
    patcher::ResolvedTarget state;
    state.Pid = 4242;
    state.Bytes = patcher::MakeProcessTarget(MakeProcess());
    state.Writable = true;
    char buffer[8] = {};
    EXPECT_TRUE(Refuses([&] {
      return c.Write ? TargetWrite(out, state, buffer, c.Address, 8)
                     : TargetRead(out, state, buffer, c.Address, 8);
    }));
    EXPECT_EQ(console.Text(), std::string(c.Line) + "\n");
  }
}

TEST_F(TargetAccessTest, ProcessThatCouldNotBeOpenedFailsLikeAFailedCall) {
  UseProcess(true);
  state_.Bytes = patcher::MakeProcessTarget(nullptr);
  char buffer[4] = {};
  EXPECT_TRUE(Refuses([&] { return TargetRead(run_.Out, state_, buffer, kBase, 4); }));
  EXPECT_TRUE(Refuses([&] { return TargetWrite(run_.Out, state_, buffer, kBase, 4); }));
  EXPECT_EQ(console_.Text(), "memory reading failed\nmemory writing failed\n");
}

TEST_F(TargetAccessTest, NegativeAddressesAreRefusedBeforeTheProcessIsTouched) {
  FakeProcessMemory& fake = UseProcess(true);
  char buffer[4] = {};
  EXPECT_TRUE(Refuses([&] { return TargetRead(run_.Out, state_, buffer, -1, 4); }));
  ExpectRedLine("target address out of range");
  EXPECT_TRUE(Refuses([&] {
    return TargetWrite(run_.Out, state_, buffer, std::numeric_limits<std::int64_t>::min(), 4);
  }));
  EXPECT_EQ(console_.Text(), "target address out of range\ntarget address out of range\n");
  EXPECT_EQ(Calls(fake), 0u);
}

TEST_F(TargetAccessTest, AddressesBeyondFourGigabytesReachTheProcessWhenPointersAreWide) {
  if (sizeof(std::uintptr_t) < 8) GTEST_SKIP() << "32-bit addresses";
  FakeProcessMemory& fake = UseProcess(true);
  char buffer[4] = {};
  // Not refused, and not reduced to an address the fake holds: the call itself fails.
  EXPECT_TRUE(Refuses(
      [&] { return TargetRead(run_.Out, state_, buffer, kBase + (std::int64_t{1} << 32), 4); }));
  EXPECT_EQ(console_.Text(), "memory reading failed\n");
  EXPECT_EQ(Calls(fake), 1u);
}

TEST_F(TargetAccessTest, WritingToAnUnwritableTargetIsDeniedFirst) {
  FakeProcessMemory& fake = UseProcess(false);
  char buffer[4] = {};
  EXPECT_TRUE(Refuses([&] { return TargetWrite(run_.Out, state_, buffer, -5, 4); }));
  ExpectRedLine("access denied");
  EXPECT_EQ(Calls(fake), 0u);
  // File targets too, before any position is set.
  state_.Pid = 0;
  state_.Bytes.reset();
  EXPECT_TRUE(Refuses([&] { return TargetWrite(run_.Out, state_, buffer, 0, 4); }));
  EXPECT_EQ(console_.Text(), "access denied\naccess denied\n");
}

class FileTargetAccessTest : public TargetAccessTest {
 protected:
  void SetUp() override {
    path_ = scratch_.Path() / "target.bin";
    std::ofstream(path_, std::ios::binary | std::ios::trunc) << "0123456789";
    auto stream = platform::FileStream::Open(path_.string(), platform::FileAccess::ReadWrite,
                                             platform::FileShare::DenyWrite,
                                             platform::FileDisposition::OpenExisting);
    ASSERT_TRUE(stream) << stream.Error().message();
    state_.Bytes = patcher::MakeFileTarget(std::move(*stream));
    state_.Writable = true;
  }
  void TearDown() override { state_.Bytes.reset(); }
  std::string Contents() {
    std::ifstream in(path_, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
  }
  testing_support::ScratchDir scratch_;
  fs::path path_;
};

TEST_F(FileTargetAccessTest, ReadsAndWritesAtTheAddressWhateverThePositionBefore) {
  char buffer[3] = {};
  EXPECT_TRUE(TargetRead(run_.Out, state_, buffer, 7, 3));
  EXPECT_EQ(std::string(buffer, 3), "789");
  EXPECT_TRUE(TargetWrite(run_.Out, state_, "ab", 2, 2));
  EXPECT_TRUE(TargetRead(run_.Out, state_, buffer, 1, 3));
  EXPECT_EQ(std::string(buffer, 3), "1ab");
  EXPECT_EQ(Contents(), "01ab456789");
  EXPECT_EQ(console_.Text(), "");
}

// A file target's failure is the stream's own error, returned as a value, never a refusal and
// never a message; a write that cannot go through fails the same way.
TEST_F(FileTargetAccessTest, ShortReadIsTheStreamsOwnFailureWithoutAMessage) {
  char buffer[4] = {};
  const patcher::TargetTransfer read = patcher::ReadFromTarget(state_, buffer, 8, 4);
  ASSERT_FALSE(read);
  EXPECT_EQ(read.Error(), std::errc::io_error);

  // A target opened for reading only, which the run took for writable, cannot be written.
  auto readOnly = platform::FileStream::Open(path_.string(), platform::FileAccess::Read,
                                             platform::FileShare::DenyNone,
                                             platform::FileDisposition::OpenExisting);
  ASSERT_TRUE(readOnly) << readOnly.Error().message();
  state_.Bytes = patcher::MakeFileTarget(std::move(*readOnly));
  const patcher::TargetTransfer written = patcher::WriteIntoTarget(state_, "ab", 2, 2);
  EXPECT_FALSE(written);  // the system's reason, whichever the system gives
  EXPECT_EQ(console_.Text(), "");
  EXPECT_EQ(Contents(), "0123456789");
}

// The target itself returns why a transfer failed; only the steps above it paint.
TEST_F(FileTargetAccessTest, EachKindOfTargetReturnsWhyATransferFailed) {
  char buffer[8] = {};
  const platform::Result<void> fileEnded = state_.Bytes->Read(8, buffer, 4);
  EXPECT_EQ(fileEnded.Error(), std::errc::io_error);
  EXPECT_TRUE(static_cast<bool>(state_.Bytes->Flush()));

  const auto unopened = patcher::MakeProcessTarget(nullptr);
  EXPECT_EQ(unopened->Read(kBase, buffer, 4).Error(), std::errc::no_such_process);
  EXPECT_EQ(unopened->Write(kBase, buffer, 4).Error(), std::errc::no_such_process);
  const auto process = patcher::MakeProcessTarget(MakeProcess());
  EXPECT_FALSE(process->Read(kBase + 60, buffer, 8));  // moved 4 of 8 bytes
  EXPECT_EQ(process->Write(kBase, buffer, -1).Error(), std::errc::invalid_argument);
  EXPECT_TRUE(static_cast<bool>(process->Write(kBase, "patched!", 8)));
  EXPECT_TRUE(static_cast<bool>(process->Flush()));
  EXPECT_EQ(console_.Text(), "");
}

TEST_F(FileTargetAccessTest, NegativePositionsAreRefusedAndNothingIsWritten) {
  char buffer[2] = {'x', 'y'};
  EXPECT_TRUE(Refuses([&] { return TargetRead(run_.Out, state_, buffer, -1, 2); }));
  EXPECT_TRUE(Refuses([&] { return TargetWrite(run_.Out, state_, buffer, -2, 2); }));
  EXPECT_EQ(console_.Text(), "target address out of range\ntarget address out of range\n");
  EXPECT_EQ(Contents(), "0123456789");
}

}  // namespace
