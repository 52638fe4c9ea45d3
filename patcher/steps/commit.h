#pragma once
// Carrying out the accepted command: commit, restore or rebuild. Every way ends the run. The
// steps decide and tell what they do through a CommitReport; commit_words.cpp puts it into
// words. Lines that only explain a stop are written where it happens (commit.cpp).

#include <cstdint>
#include <string>
#include <system_error>
#include <variant>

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
namespace commit {
// A line begins: `File` (the source or its backup) and its place in the target ...
struct LineBegins {
  SourceAction Action;
  std::string File;
  std::int64_t Address;
};
// ... and ends with a verdict, or the target refused a transfer (a RefusedTransfer, also outside
// a line, where a step reads the target).
struct LineDone {
  LineVerdict Verdict;
};
// Writing a source into the target failed for this cause.
struct WritingFailed {
  SourceEntry Entry;
  std::int64_t Address;
  FailureCause Cause;
};
struct RollingBack {
  RollBack What;
  int Number;
};
// The roll-back is done: `Whole` when the target holds its bytes from before the command again;
// otherwise `Record` keeps what the next run needs.
struct RolledBack {
  RollBack What;
  int Number;
  bool Whole;
  std::string Record;
};
// The process target ended while the command wrote into it: nothing is put back, and its record
// (`Record`, empty where the command kept none) is removed (`RecordRemoved`) or left.
struct ProcessEnded {
  RollBack What;
  int Number;
  std::uint32_t Pid;
  std::string Record;
  bool RecordRemoved;
};
}  // namespace commit

// A failure inside the command, for this cause, is a FailedBecause.
using CommitEvent =
    std::variant<commit::LineBegins, commit::LineDone, commit::WritingFailed, FailedBecause,
                 commit::RollingBack, commit::RolledBack, commit::ProcessEnded>;

// Where carrying out a command tells its events and puts its question.
class CommitReport : public WriteReport {
 public:
  using WriteReport::Told;
  virtual void Told(const CommitEvent& event) = 0;
  // The command is announced; a rebuild asks first, and an ending is its answer's (declined, no
  // input).
  virtual Ending Announce(Announcement announcement, int number) = 0;
};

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
  void LineBegins(SourceAction action, const std::string& file, std::int64_t address);
  void LineDone(LineVerdict verdict);
  void Told(const CommitEvent& event) override;
  void Told(const WriteEvent& event) override;
  Ending Ask(const Question& question) override;

  void WritingFailed(const SourceEntry& entry, std::int64_t address, const FailureCause& cause);
  void FailedBecause(const FailureCause& cause);
  void RollingBack(RollBack what, int number);
  void RolledBack(RollBack what, int number, bool whole, const std::string& record);
  void ProcessEnded(const commit::ProcessEnded& ended);

 private:
  PatchJob job_;
};

// Carries out the command with its transcript on the run's screen.
RunEnd CarryOutCommand(PatchJob job, const InterruptedCommits& interrupted,
                       const CheckResult& check, HeldSources held, CarryOutRequest request);

}  // namespace patcher
