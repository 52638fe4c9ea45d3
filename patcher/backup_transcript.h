#pragma once
// The backup commands in words: the delete, test and copy lines, the questions before a change,
// and the block that sends an interactive run back to the check.

#include <cstdint>
#include <string>

#include "patcher/backup_commands.h"
#include "patcher/run_context.h"

namespace patcher {

class BackupTranscript : public BackupReport {
 public:
  explicit BackupTranscript(RunContext& run) : run_(run) {}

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

 private:
  void Rescanning();

  RunContext& run_;
};

}  // namespace patcher
