#pragma once
// Carrying out the accepted command: commit, restore or rebuild. Every way ends the run. The
// steps decide and tell what they do through a CommitReport; commit_words.cpp puts it into
// words.

#include <cstdint>
#include <string>
#include <system_error>

#include "patcher/files/open.h"
#include "patcher/files/patch_plan.h"
#include "patcher/files/target.h"
#include "patcher/files/write_engine.h"
#include "patcher/outcomes.h"
#include "patcher/run.h"
#include "patcher/steps/check.h"
#include "patcher/steps/leftovers.h"
#include "patcher/steps/writing.h"

namespace patcher {

// The backup number of a request that rebuilds the source files from the target.
inline constexpr int kRebuild = kSourceFiles;

// What the prompt hands to CarryOutCommand: commit with backup N, restore backup N, or rebuild.
struct CarryOutRequest {
  int SelectedBackup = 0;  // kRebuild: rebuild the sources from the target
  bool RestoreRequested = false;
  bool operator==(const CarryOutRequest&) const = default;
};

// The command as it is announced before anything is written.
enum class Announcement {
  kNothingToCommit,  // a commit with backup 0 that has nothing to write
  kCommit,           // a commit with a backup: its number is named
  kForcedCommit,     // a commit without backups
  kRestore,
  kRebuildSources,  // asks first
};

// What one line of the command does with one source's bytes.
enum class SourceAction {
  kWrite,   // the source into the target (commit)
  kBackup,  // the target's bytes into the backup only (commit of an equal source)
  kSave,    // the target's bytes into the source (rebuild)
  kLoad,    // the backup into the target (restore)
};

// How a line ends when its bytes went through.
enum class LineVerdict { kOk, kEqual };

// Which command a failed write rolls back.
enum class RollBack { kCommit, kRestore };

// What carrying out a command tells as it goes; CommitTranscript puts it into words.
class CommitReport : public WriteReport {
 public:
  // The command is announced; a rebuild asks first, and an ending is its answer's (declined, no
  // input).
  virtual Ending Announce(Announcement announcement, int number) = 0;
  // A line begins: `file` (the source or its backup) and its place in the target ...
  virtual void LineBegins(SourceAction action, const std::string& file, std::int64_t address) = 0;
  // ... and ends with a verdict,
  virtual void LineDone(LineVerdict verdict) = 0;
  // ... or the target refused a transfer (a RefusedTransfer, also outside a line, where a step
  // reads the target).

  // Why the command stops or what it did besides its lines (and the events of WriteReport).
  virtual void RestoreFileOfRun(const std::string& name) = 0;
  virtual void OtherTargetsRestorePending(int number, const std::string& record) = 0;
  virtual void TargetNotWritable() = 0;
  // A commit with backup `number` left `record`; whether the backup is still there.
  virtual void InterruptedCommitFirst(int number, const std::string& record,
                                      bool backupPresent) = 0;
  // Writing a source into the target failed for this cause.
  virtual void WritingFailed(const SourceEntry& entry, std::int64_t address,
                             const FailureCause& cause) = 0;
  // A failure inside the command, for this cause.
  virtual void FailedBecause(const FailureCause& cause) = 0;
  virtual void RollingBack(RollBack what, int number) = 0;
  // The roll-back is done: `whole` when the target holds its bytes from before the command again;
  // otherwise `record` keeps what the next run needs.
  virtual void RolledBack(RollBack what, int number, bool whole, const std::string& record) = 0;
  virtual void InterruptedCommitForgotten(int number, const std::string& record) = 0;
  virtual void RestoreRecordLeft(int number, const std::string& record) = 0;
};

// Before backup N (or kSourceFiles) is replaced by other bytes, when it holds bytes that neither
// the target nor any other backup holds, the report is asked once more.
Ending ConfirmReplacingOnlyCopy(PatchJob job, const CheckResult& check, int number,
                                WriteReport& report);

// Takes over the sources that the check holds: the commit writes them, a restore or a rebuild
// releases them first.
RunEnd CarryOutCommand(PatchJob job, const InterruptedCommits& interrupted,
                       const CheckResult& check, HeldSources held, CarryOutRequest request,
                       CommitReport& report);

// The words of carrying out a command: the announcement, a line for each source, the only-copy
// question and every explanation on standard error.
class CommitTranscript final : public CommitReport {
 public:
  explicit CommitTranscript(PatchJob job) : job_(job) {}

  Ending Announce(Announcement announcement, int number) override;
  void LineBegins(SourceAction action, const std::string& file, std::int64_t address) override;
  void LineDone(LineVerdict verdict) override;
  void Told(const WriteEvent& event) override;
  Ending ReplacingOnlyCopy(int number) override;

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
