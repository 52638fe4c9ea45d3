#pragma once
// The words of carrying out a command: the announcement, a line for each source, the only-copy
// question and every explanation on standard error.

#include "patcher/check_pass.h"
#include "patcher/commit.h"
#include "patcher/patch_job.h"

namespace patcher {

class CommitTranscript final : public CommitReport {
 public:
  explicit CommitTranscript(PatchJob job) : job_(job) {}

  Ending Announce(Announcement announcement, int number) override;
  void LineBegins(SourceAction action, const std::string& file, std::int64_t address) override;
  void LineDone(LineVerdict verdict) override;
  void TargetRefused(TargetRefusal refusal) override;
  Ending ReplacingOnlyCopy(int number) override;

  void CannotOpen(const std::string& name, std::error_code reason, const FileRole& role) override;
  void WriteFailed(const WriteFailure& failure, const FileRole& role) override;
  void NoRecordPlace(int number) override;
  void SourceCompanionOfRun(const std::string& name) override;
  void BackupCollision(const patcher::BackupCollision& collision) override;
  void RestoreFileOfRun(const std::string& name) override;
  void OtherTargetsRestorePending(int number, const std::string& record) override;
  void TargetNotWritable() override;
  void InterruptedCommitFirst(int number, const std::string& record, bool backupPresent) override;
  void WritingFailed(const SourceEntry& entry, std::int64_t address,
                     const FailureCause& cause) override;
  void FailedBecause(const FailureCause& cause) override;
  void RollingBack(RollBack what, int number) override;
  void RolledBack(RollBack what, int number, bool whole, const std::string& record) override;
  void InterruptedCommitForgotten(int number, const std::string& record) override;
  void RestoreRecordLeft(int number, const std::string& record) override;

 private:
  PatchJob job_;
};

// Carries out the command with its transcript on the run's screen.
RunEnd CarryOutCommand(PatchJob job, const InterruptedCommits& interrupted,
                       const CheckResult& check, HeldSources held, CarryOutRequest request);

}  // namespace patcher
