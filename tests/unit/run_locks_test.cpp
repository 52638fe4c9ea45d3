#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "patcher/files/open.h"
#include "patcher/files/patch_plan.h"
#include "patcher/run.h"
#include "patcher/setup/start_up.h"
#include "platform/file_lock.h"
#include "recording_console.h"
#include "scratch_dir.h"
#include "tests/unit/drawn_end.h"

namespace {

using patcher::LockOutcome;
using testing_support::RecordingConsole;
using testing_support::ScratchDir;

// Another run is played by a lock that the test itself takes: a second lock of one file is
// refused within one process as between two.
std::unique_ptr<platform::FileLock> HoldAsAnotherRun(const std::string& name) {
  auto lock = platform::FileLock::Take(name);
  EXPECT_TRUE(lock) << name << ": " << lock.Error().message();
  return lock ? std::move(*lock) : nullptr;
}

class RunLocksTest : public ::testing::Test {
 protected:
  RunLocksTest() : run_(console_) {
    for (const char* name : {"a.bin", "b.bin", "c.bin", "game.bin"}) dir_.Write(name, "x");
  }

  void AddSource(const std::string& name, const std::string& second = "") {
    patcher::SourceEntry entry;
    entry.Name = name;
    entry.Name2 = second;
    plan_.Sources.push_back(std::move(entry));
  }

  // The error message with which `step` ended the run, or "" when it went on.
  template <typename Step>
  std::string Refusal(Step step) {
    return Refusal(console_, step);
  }
  template <typename Step>
  static std::string Refusal(RecordingConsole&, Step step) {
    return testing_support::FailureMessage(step());
  }

  ScratchDir dir_;
  RecordingConsole console_;
  patcher::RunContext run_;
  patcher::PatchPlan plan_;
};

TEST_F(RunLocksTest, OutcomesOfALock) {
  std::filesystem::create_hard_link("a.bin", "a-link.bin");
  ASSERT_EQ(::mkfifo("pipe", 0600), 0);
  const auto other = HoldAsAnotherRun("c.bin");
  patcher::RunLocks locks;
  struct Case {
    std::string name;
    LockOutcome outcome;
  };
  for (const Case& c :
       {Case{"a.bin", LockOutcome::Taken}, Case{"./a.bin", LockOutcome::AlreadyHeld},
        Case{"a-link.bin", LockOutcome::AlreadyHeld}, Case{"b.bin", LockOutcome::Taken},
        Case{"c.bin", LockOutcome::InUse}, Case{"missing.bin", LockOutcome::NotLockable},
        Case{"pipe", LockOutcome::NotLockable}}) {
    EXPECT_EQ(locks.Lock(c.name).Outcome, c.outcome) << c.name;
  }
  EXPECT_FALSE(platform::FileLock::Take("a.bin")) << "held by the run";
}

TEST_F(RunLocksTest, TheLocksEndWithTheirHolder) {
  {
    patcher::RunLocks locks;
    EXPECT_EQ(locks.Lock("a.bin").Outcome, LockOutcome::Taken);
  }
  EXPECT_TRUE(HoldAsAnotherRun("a.bin"));
}

// A file that a rename has put under a source's name is another file: the run locks it too.
TEST_F(RunLocksTest, AFileRenamedOverASourceIsLockedAnew) {
  AddSource("a.bin");
  EXPECT_EQ(Refusal([&] { return patcher::LockSources(run_, plan_); }), "");
  std::filesystem::rename("b.bin", "a.bin");
  EXPECT_TRUE(platform::FileLock::Take("a.bin")) << "not held yet";
  EXPECT_EQ(Refusal([&] { return patcher::LockSources(run_, plan_); }), "");
  EXPECT_FALSE(platform::FileLock::Take("a.bin"));
}

// A file that the run has replaced, or that is gone, is let go once the files now under the
// sources' names are locked: under Windows its identity may pass to a new file, which another run
// must be able to lock. The files still under their names stay held.
TEST_F(RunLocksTest, AReplacedSourceIsLetGoOnceItsSuccessorIsHeld) {
  AddSource("a.bin", "b.bin");
  AddSource("c.bin");
  ASSERT_EQ(Refusal([&] { return patcher::LockSources(run_, plan_); }), "");
  ASSERT_EQ(Refusal([&] { return patcher::LockTargetFile(run_, "game.bin"); }), "");
  std::filesystem::create_hard_link("a.bin", "old-a.bin");  // the replaced files stay reachable
  std::filesystem::create_hard_link("c.bin", "old-c.bin");
  dir_.Write("new-a.bin", "y");
  std::filesystem::rename("new-a.bin", "a.bin");
  std::filesystem::remove("c.bin");
  EXPECT_FALSE(platform::FileLock::Take("old-a.bin")) << "held until the run looks again";

  EXPECT_EQ(Refusal([&] { return patcher::LockReplacedSources(run_, plan_); }), "");
  EXPECT_TRUE(platform::FileLock::Take("old-a.bin")) << "replaced: let go";
  EXPECT_TRUE(platform::FileLock::Take("old-c.bin")) << "removed: let go";
  for (const char* held : {"a.bin", "b.bin", "game.bin"}) {
    EXPECT_FALSE(platform::FileLock::Take(held)) << held;
  }
}

// New sources are locked under their pending names before the renames, so that no moment
// passes in which another run finds one unlocked; after the renames the run holds them under the
// sources' names, and lets go of the files they replaced. A source without a pending file (its
// bytes were there already) keeps its present lock.
TEST_F(RunLocksTest, NewSourcesAreLockedBeforeTheirRenames) {
  AddSource("a.bin");
  AddSource("b.bin");
  ASSERT_EQ(Refusal([&] { return patcher::LockSources(run_, plan_); }), "");
  std::filesystem::create_hard_link("a.bin", "old-a.bin");
  dir_.Write(patcher::PendingName("a.bin"), "y");

  patcher::LockSourcesAhead(run_, plan_);
  EXPECT_FALSE(platform::FileLock::Take(patcher::PendingName("a.bin"))) << "locked ahead";
  std::filesystem::rename(patcher::PendingName("a.bin"), "a.bin");
  EXPECT_FALSE(platform::FileLock::Take("a.bin")) << "held from the rename on";

  EXPECT_EQ(Refusal([&] { return patcher::LockReplacedSources(run_, plan_); }), "");
  EXPECT_TRUE(console_.DiagnosticLines().empty());
  EXPECT_FALSE(platform::FileLock::Take("a.bin")) << "still held under the source's name";
  EXPECT_TRUE(platform::FileLock::Take("old-a.bin")) << "replaced: let go";
  EXPECT_FALSE(platform::FileLock::Take("b.bin")) << "not replaced: still held";
}

TEST_F(RunLocksTest, AFileOfAnotherRunEndsTheRun) {
  AddSource("a.bin", "b.bin");
  AddSource("c.bin", "a.bin");  // a second patch may name the first one's files
  EXPECT_EQ(Refusal([&] { return patcher::LockSources(run_, plan_); }), "");
  EXPECT_EQ(Refusal([&] { return patcher::LockTargetFile(run_, "game.bin"); }), "");
  EXPECT_TRUE(console_.DiagnosticLines().empty());

  RecordingConsole secondConsole;
  patcher::RunContext second(secondConsole);
  EXPECT_EQ(Refusal(secondConsole, [&] { return patcher::LockSources(second, plan_); }),
            "can`t open source file: \"a.bin\"");
  EXPECT_EQ(Refusal(secondConsole, [&] { return patcher::LockTargetFile(second, "game.bin"); }),
            "can`t open target file: \"game.bin\"");
  EXPECT_EQ(secondConsole.DiagnosticLines(),
            (std::vector<std::string>{
                "Tavrolinde: \"a.bin\" is in use by another run; nothing was changed.",
                "Tavrolinde: \"game.bin\" is in use by another run; nothing was changed."}));
}

}  // namespace
