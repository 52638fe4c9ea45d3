#pragma once
// The words of finding what interrupted commands left behind: every line goes to standard error.

#include "patcher/interrupted_commit.h"

namespace patcher {

class InterruptedCommitTranscript final : public LeftoverReport {
 public:
  explicit InterruptedCommitTranscript(Screen& out) : out_(out) {}

  void UnfinishedFilesRemoved(int number) override;
  void UnfinishedRecordRemoved(const std::string& pendingRecord) override;
  void RestoreLeftoversRemoved(int number) override;
  void OtherTargetsRecord(const std::string& operation, const std::string& targetFact,
                          const std::string& record) override;
  void RestoreOfEndedProcess(int number, std::uint32_t pid, const std::string& record) override;
  void TargetRefused(TargetRefusal refusal) override;
  void FailedBecause(const FailureCause& cause) override;
  void RestoreRolledBack(int number, const std::string& record, bool whole) override;
  void ReplacementFinished(int number, bool complete) override;
  void HalfPatched(int number, const std::string& record, bool backupComplete) override;
  void InterruptedFinished(const std::string& operation, int number,
                           const std::string& record) override;

 private:
  Screen& out_;
};

// Finds the leftovers with their transcript on the run's screen.
Step<InterruptedCommits> FindInterruptedCommits(PatchJob job);

}  // namespace patcher
