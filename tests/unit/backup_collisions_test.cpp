#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <string>
#include <variant>
#include <vector>

#include "patcher/steps/writing.h"
#include "recording_console.h"
#include "scratch_dir.h"
#include "tests/unit/drawn_end.h"

namespace {

using patcher::IdentityOf;
using patcher::SameFile;
using testing_support::RecordingConsole;
using testing_support::ScratchDir;

class FileIdentityTest : public ::testing::Test {
 protected:
  FileIdentityTest() {
    dir_.Write("a.bin", "A");
    dir_.Write("b.bin", "B");
    dir_.MakeDir("sub");
  }
  ScratchDir dir_;
};

struct PairCase {
  std::string First;
  std::string Second;
  bool Same;
};

TEST_F(FileIdentityTest, NamesOfOneFileAreTheSameFile) {
  ASSERT_EQ(::link("a.bin", "hard.bin"), 0);
  ASSERT_EQ(::symlink("a.bin", "soft.bin"), 0);
  const std::string absolute = (dir_.Path() / "a.bin").string();
  const PairCase cases[] = {
      {"a.bin", "a.bin", true},
      {"a.bin", "./a.bin", true},
      {"a.bin", "sub/../a.bin", true},
      {"a.bin", absolute, true},
      {"a.bin", "hard.bin", true},
      {"a.bin", "soft.bin", true},
      {"a.bin", "b.bin", false},
      // Names not created yet: the same place, or another one.
      {"new.0", "./new.0", true},
      {"new.0", "sub/../new.0", true},
      {"new.0", (dir_.Path() / "new.0").string(), true},
      {"new.0", "sub/new.0", false},
      {"new.0", "new.1", false},
      {"a.bin", "a.bin.0", false},
  };
  for (const PairCase& c : cases) {
    EXPECT_EQ(SameFile(IdentityOf(c.First), IdentityOf(c.Second)), c.Same)
        << c.First << " / " << c.Second;
  }
}

TEST_F(FileIdentityTest, UnreachableNamesAreNoFile) {
  EXPECT_FALSE(SameFile(IdentityOf("none/x.0"), IdentityOf("none/x.0")))
      << "a name whose directory does not exist identifies nothing";
  EXPECT_EQ(IdentityOf("none/x.0").Path, "");
  EXPECT_FALSE(IdentityOf("new.0").Id);
  EXPECT_TRUE(IdentityOf("a.bin").Id);
}

// Hears the collisions that a refusal tells; no other event may come.
class RecordedCollisions : public patcher::WriteReport {
 public:
  void Told(const patcher::WriteEvent& event) override {
    if (const auto* collision = std::get_if<patcher::BackupCollision>(&event)) {
      collisions.push_back(*collision);
    } else {
      ADD_FAILURE() << "an event other than a collision, of kind " << event.index();
    }
  }
  patcher::Ending Ask(const patcher::Question&) override {
    ADD_FAILURE() << "a question";
    return {};
  }
  std::vector<patcher::BackupCollision> collisions;
};

// A run on the file target t/game.bin with the patch data file defs.txt; the cases add their
// sources and files.
class BackupCollisionsTest : public ::testing::Test {
 protected:
  BackupCollisionsTest() {
    target_.Name = "t/game.bin";
    dir_.Write("t/game.bin", "0123456789");
    dir_.Write("defs.txt", "");
  }

  void AddSource(const std::string& name, const std::string& second = "") {
    if (!std::filesystem::exists(name)) dir_.Write(name, "S");
    patcher::SourceEntry entry;
    entry.Name = name;
    entry.Name2 = second;
    plan_.Sources.push_back(std::move(entry));
  }

  // The error message of RefuseBackupCollisions, or "" when it let the run go on; a refusal is
  // told to the report once, and kept in collisions_.
  std::string Refusal(int first, int last,
                      patcher::BackupFiles which = patcher::BackupFiles::BackupsOnly) {
    patcher::RunContext run(console_, options_);
    RecordedCollisions report;
    const patcher::Ending ending =
        patcher::RefuseBackupCollisions({run, plan_, target_}, first, last, which, report);
    EXPECT_EQ(console_.Text(), "") << "the core says nothing itself";
    EXPECT_TRUE(console_.DiagnosticLines().empty());
    EXPECT_EQ(report.collisions.size(), ending ? 1U : 0U);
    collisions_.insert(collisions_.end(), report.collisions.begin(), report.collisions.end());
    return testing_support::FailureMessage(ending);
  }

  ScratchDir dir_;
  RecordingConsole console_;
  patcher::RunOptions options_{.PatchArg = "defs.txt", .BatchRequest = "*"};
  patcher::PatchPlan plan_;
  patcher::ResolvedTarget target_;  // a file target
  std::vector<patcher::BackupCollision> collisions_;
};

TEST_F(BackupCollisionsTest, TheTargetAsABackup) {
  AddSource("t/game");
  target_.Name = "t/game.7";
  dir_.Write("t/game.7", "0123456789");
  EXPECT_EQ(Refusal(0, 6), "");
  EXPECT_EQ(Refusal(8, 9), "");
  EXPECT_EQ(Refusal(7, 7), "the backup file is also the target file \"t/game.7\"");
  ASSERT_EQ(collisions_.size(), 1U);
  EXPECT_EQ(collisions_[0].Name, "t/game.7");
  EXPECT_EQ(collisions_[0].Role, "the target file");
  EXPECT_EQ(collisions_[0].Number, 7);
}

TEST_F(BackupCollisionsTest, ASourceAsAnotherSourcesBackup) {
  AddSource("a.bin");
  AddSource("a.bin.0");
  EXPECT_EQ(Refusal(1, 9), "");
  EXPECT_EQ(Refusal(0, 9), "the backup file is also a source file \"a.bin.0\"");
}

TEST_F(BackupCollisionsTest, ThePatchDataFileAsABackup) {
  options_.PatchArg = "defs.0";
  dir_.Write("defs.0", "0 defs\n");
  AddSource("defs");
  EXPECT_EQ(Refusal(0, 0), "the backup file is also a patch data file \"defs.0\"");
}

TEST_F(BackupCollisionsTest, TheSecondPatchsFilesAsBackups) {
  AddSource("one.bin", "one.bin.2");
  EXPECT_EQ(Refusal(2, 2), "the backup file is also a source file \"one.bin.2\"");
  plan_.Sources[0].Name2 = "other.bin";
  dir_.Write("other.bin", "O");
  options_.SecondPatchFile = "one.bin.5";
  dir_.Write("one.bin.5", "0 other.bin\n");
  EXPECT_EQ(Refusal(0, 4), "");
  EXPECT_EQ(Refusal(5, 5), "the backup file is also a patch data file \"one.bin.5\"");
}

TEST_F(BackupCollisionsTest, LinksToTheTargetUnderABackupsName) {
  AddSource("a.bin");
  ASSERT_EQ(::link("t/game.bin", "a.bin.3"), 0);
  ASSERT_EQ(::symlink("t/game.bin", "a.bin.4"), 0);
  EXPECT_EQ(Refusal(3, 3), "the backup file is also the target file \"a.bin.3\"");
  EXPECT_EQ(Refusal(4, 4), "the backup file is also the target file \"a.bin.4\"");
}

// A commit also creates, renames and removes a pending ".tmp" file beside each backup and a record
// beside the first source's backup.
TEST_F(BackupCollisionsTest, TheCommitsOwnFilesReachingFilesOfTheRun) {
  AddSource("a.bin");
  AddSource("b.bin");
  const auto commit = patcher::BackupFiles::WithCommitFiles;
  EXPECT_EQ(Refusal(0, 9, commit), "");
  struct Case {
    const char* file;
    int number;
    std::string role;
  };
  for (const Case& c :
       {Case{"b.bin.1.tmp", 1, "a source file"}, Case{"a.bin.2.interrupted", 2, "the target file"},
        Case{"a.bin.3.tmp", 3, "a patch data file"}}) {
    SCOPED_TRACE(c.file);
    dir_.Write(c.file, "x");
    if (c.role == "a source file") AddSource(c.file);
    if (c.role == "the target file") target_.Name = c.file;
    if (c.role == "a patch data file") options_.PatchArg = c.file;
    EXPECT_EQ(Refusal(c.number, c.number), "") << "deleting and copying leave these names alone";
    EXPECT_EQ(Refusal(c.number, c.number, commit),
              "the backup file is also " + c.role + " \"" + c.file + "\"");
  }
}

TEST_F(BackupCollisionsTest, AProcessTargetHasNoFileToProtect) {
  AddSource("t/game");
  target_.Name = "t/game.0";  // the name of a process, which happens to be a file here
  dir_.Write("t/game.0", "x");
  target_.Pid = 4712;
  EXPECT_EQ(Refusal(0, 9), "");
}

}  // namespace
