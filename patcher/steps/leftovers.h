#pragma once
// What an earlier run left behind when it stopped in the middle of a command that replaces files.

#include <array>
#include <cstdint>
#include <string>
#include <variant>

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

// What finding the leftovers of interrupted commands tells; SayLeftover puts it into words.
// `Number` is a backup number or kSourceFiles.
namespace leftover {
// Pending files of a command that stopped before it changed anything were removed.
struct FilesRemoved {
  int Number;
};
struct RecordRemoved {
  std::string PendingRecord;
};
// What a restore of backup `Number` had kept is of no more use and was removed.
struct RestoreKeptRemoved {
  int Number;
};
// A record of another target (`TargetFact`, empty when the record names none) is left alone.
struct OtherTargetsRecord {
  std::string Operation;
  std::string TargetFact;
  std::string Record;
};
// A restore into a process that has ended since: nothing to put back, its record went.
struct RestoreOfEndedProcess {
  int Number;
  std::uint32_t Pid;
  std::string Record;
};
// The stopped restore is rolled back (`Whole`) or the next run tries again.
struct RestoreRolledBack {
  int Number;
  std::string Record;
  bool Whole;
};
// The renames of a stopped command are finished (`Complete`), or some could not be.
struct ReplacementFinished {
  int Number;
  bool Complete;
};
// A commit with backup `Number` did not complete; whether backup `Number` is whole.
struct HalfPatched {
  int Number;
  std::string Record;
  bool BackupComplete;
};
// Another stopped command is complete now; its record went.
struct InterruptedFinished {
  std::string Operation;
  int Number;
  std::string Record;
};
// Units of the target that a cut-off write of an interrupted command had left broken (a disc's
// sectors whose codes no longer matched their data) were mended.
struct CutWritesMended {
  std::int64_t Units;
};
}  // namespace leftover

// Rolling back a stopped restore can also meet a refusing target or a failing file.
using LeftoverEvent =
    std::variant<leftover::FilesRemoved, leftover::RecordRemoved, leftover::RestoreKeptRemoved,
                 leftover::OtherTargetsRecord, leftover::RestoreOfEndedProcess,
                 leftover::RestoreRolledBack, leftover::ReplacementFinished, leftover::HalfPatched,
                 leftover::InterruptedFinished, leftover::CutWritesMended, RefusedTransfer,
                 FailedBecause>;

// Finishes or removes what an interrupted command left behind (a restore that was stopped is
// rolled back in the target); returns the interrupted commits, or the end of the run when a
// stopped restore cannot be rolled back.
Step<InterruptedCommits> FindInterruptedCommits(PatchJob job, const Tell<LeftoverEvent>& tell);

// The words of finding what interrupted commands left behind: every line goes to standard error.
void SayLeftover(Screen& out, const LeftoverEvent& event);

// The same, told in these words.
Step<InterruptedCommits> FindInterruptedCommits(PatchJob job);

}  // namespace patcher
