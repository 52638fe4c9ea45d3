// The words of the backup commands that no whole command shows in the other tests: what is no
// backup, and the questions before a change in a batch run.

#include "patcher/backup_transcript.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tests/unit/recording_console.h"

namespace {

using testing_support::RecordingConsole;

TEST(BackupTranscript, WhatIsNoBackupIsExplainedAndKept) {
  RecordingConsole console;
  patcher::RunContext run(console, {.BatchRequest = "--"});
  patcher::BackupTranscript words(run);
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
  patcher::BackupTranscript words(run);
  EXPECT_FALSE(words.ConfirmDeletingAll());
  EXPECT_FALSE(words.ConfirmReplacingSources());
  EXPECT_EQ(console.Text(),
            "\nWARNING: really remove all backup files? Press ENTER to procced...\n"
            "[auto continue]\n"
            "WARNING: this will replace current patch data files! Press ENTER to procced...\n"
            "[auto continue]\n");
  EXPECT_EQ(console.Reads(), 0);
}

}  // namespace
