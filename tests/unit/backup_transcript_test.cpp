// The words of the backup commands that no whole command shows in the other tests: what is no
// backup, and the questions before a change in a batch run.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "patcher/steps/backups.h"
#include "patcher/steps/commit.h"
#include "patcher/steps/writing.h"
#include "tests/unit/recording_console.h"

namespace {

using testing_support::RecordingConsole;

TEST(BackupTranscript, WhatIsNoBackupIsExplainedAndKept) {
  RecordingConsole console;
  patcher::RunContext run(console, {.BatchRequest = "--"});
  patcher::PatchPlan plan;
  patcher::ResolvedTarget target;
  patcher::BackupTranscript words({run, plan, target});
  words.NotABackup("a.bin.3", platform::FileType::Directory);
  words.Deleted("a.bin.4", false);
  EXPECT_EQ(console.Text(), "   Deleting: \"a.bin.4\" - fail\n");
  EXPECT_EQ(console.DiagnosticLines(),
            (std::vector<std::string>{
                "Tavrolinde: \"a.bin.3\" is a directory; a backup must be a regular file.",
                "Tavrolinde: It was not deleted."}));
}

TEST(BackupTranscript, BatchQuestionsContinueOnTheirOwn) {
  RecordingConsole console;
  patcher::RunContext run(console, {.BatchRequest = "+0-"});
  patcher::PatchPlan plan;
  patcher::ResolvedTarget target;
  patcher::BackupTranscript words({run, plan, target});
  EXPECT_FALSE(words.Ask(patcher::question::DeletingAll{}));
  EXPECT_FALSE(words.Ask(patcher::question::ReplacingSources{}));
  EXPECT_EQ(console.Text(),
            "\nWARNING: really remove all backup files? Press ENTER to procced...\n"
            "[auto continue]\n"
            "WARNING: this will replace current patch data files! Press ENTER to procced...\n"
            "[auto continue]\n");
  EXPECT_EQ(console.Reads(), 0);
}

// Why a copy stops is said in the commit's words: the same lines from both transcripts.
TEST(BackupTranscript, StopsAreExplainedInTheCommitsWords) {
  patcher::PatchPlan plan;
  plan.Sources.push_back({});
  plan.Sources.back().Name = "a.bin";
  patcher::ResolvedTarget target;
  auto explain = [&](auto makeWords) {
    RecordingConsole console;
    patcher::RunContext run(console, {.BatchRequest = "+01"});
    auto words = makeWords(patcher::PatchJob{run, plan, target});
    patcher::WriteReport& report = words;
    report.Told(patcher::BackupCollision{"game.bin.1", "the target file", 1});
    report.Told(patcher::write::CompanionOfRun{"a.bin.tmp"});
    report.Told(patcher::write::NoRecordPlace{1});
    EXPECT_EQ(console.Text(), "");
    return console.DiagnosticLines();
  };
  const std::vector<std::string> backup =
      explain([](patcher::PatchJob job) { return patcher::BackupTranscript(job); });
  ASSERT_EQ(backup.size(), 3U);
  EXPECT_EQ(backup[0],
            "Tavrolinde: \"game.bin.1\", a file of backup 1, would be the target file of this run; "
            "nothing was changed.");
  EXPECT_EQ(backup, explain([](patcher::PatchJob job) { return patcher::CommitTranscript(job); }));
}

}  // namespace
