#pragma once
// What an earlier run left behind when it stopped in the middle of a command that replaces files.

#include <array>
#include <cstdint>
#include <string>

#include "patcher/files/open.h"
#include "patcher/files/patch_plan.h"
#include "patcher/files/target.h"
#include "patcher/outcomes.h"
#include "patcher/run.h"

namespace patcher {

// The backup numbers whose commit into this target may have left it half patched, each with the
// name of its record.
struct InterruptedCommits {
  std::array<std::string, kBackupCount> Records;  // "" where there is none
  bool operator[](std::size_t number) const { return !Records[number].empty(); }
};

// What finding the leftovers of interrupted commands tells; InterruptedCommitTranscript says it.
// `number` is a backup number or kSourceFiles.
class LeftoverReport {
 public:
  virtual ~LeftoverReport() = default;

  // Pending files of a command that stopped before it changed anything were removed.
  virtual void UnfinishedFilesRemoved(int number) = 0;
  virtual void UnfinishedRecordRemoved(const std::string& pendingRecord) = 0;
  // What a restore of backup `number` had kept is of no more use and was removed.
  virtual void RestoreLeftoversRemoved(int number) = 0;
  // A record of another target (`targetFact`, empty when the record names none) is left alone.
  virtual void OtherTargetsRecord(const std::string& operation, const std::string& targetFact,
                                  const std::string& record) = 0;
  // A restore into a process that has ended since: nothing to put back, its record went.
  virtual void RestoreOfEndedProcess(int number, std::uint32_t pid, const std::string& record) = 0;
  // Rolling back a stopped restore: the target refused, or a file failed with this reason.
  virtual void TargetRefused(TargetRefusal refusal) = 0;
  virtual void FailedBecause(const FailureCause& cause) = 0;
  // The stopped restore is rolled back (`whole`) or the next run tries again.
  virtual void RestoreRolledBack(int number, const std::string& record, bool whole) = 0;
  // The renames of a stopped command are finished (`complete`), or some could not be.
  virtual void ReplacementFinished(int number, bool complete) = 0;
  // A commit with backup `number` did not complete; whether backup `number` is whole.
  virtual void HalfPatched(int number, const std::string& record, bool backupComplete) = 0;
  // Another stopped command is complete now; its record went.
  virtual void InterruptedFinished(const std::string& operation, int number,
                                   const std::string& record) = 0;
};

// Finishes or removes what an interrupted command left behind (a restore that was stopped is
// rolled back in the target); returns the interrupted commits, or the end of the run when a
// stopped restore cannot be rolled back.
Step<InterruptedCommits> FindInterruptedCommits(PatchJob job, LeftoverReport& report);

// The words of finding what interrupted commands left behind: every line goes to standard error.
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
