#pragma once
// The backup commands in words: the delete, test and copy lines, the questions before a change,
// and the block that sends an interactive run back to the check.

#include <cstdint>
#include <string>

#include "patcher/backup_commands.h"
#include "patcher/patch_job.h"

namespace patcher {

class BackupTranscript : public BackupReport {
 public:
  explicit BackupTranscript(PatchJob job) : job_(job), run_(job.Run) {}

  Ending ConfirmDeletingAll() override;
  Ending ConfirmReplacingSources() override;
  void NotABackup(const std::string& name, platform::FileType type) override;
  void Deleted(const std::string& name, bool deleted) override;
  void Testing(const std::string& backupName, std::int64_t backupSize) override;
  void Tested(BackupVerdict verdict) override;
  void TargetRefused(TargetRefusal refusal) override;
  void TestEnds() override;
  void RescanAfterTest(int number, bool targetEqual) override;
  void CopyBegins(int from, int to) override;
  void Copying(const std::string& origin, std::int64_t size) override;
  void Copied(CopyVerdict verdict) override;
  void CopyEnds() override;
  void RescanAfterCopy(bool copiedAny) override;

  Ending ReplacingOnlyCopy(int number) override;
  void CannotOpen(const std::string& name, std::error_code reason, const FileRole& role) override;
  void WriteFailed(const WriteFailure& failure, const FileRole& role) override;
  void NoRecordPlace(int number) override;
  void SourceCompanionOfRun(const std::string& name) override;
  void BackupCollision(const patcher::BackupCollision& collision) override;

 private:
  void Rescanning();

  PatchJob job_;
  RunContext& run_;
};

}  // namespace patcher
