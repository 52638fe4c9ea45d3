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
  // The records of stopped restores into this target that could not be rolled back: the target
  // may hold part of backup N, so a commit with N, which would replace backup N by those bytes,
  // waits until that restore is completed or its record removed.
  std::array<std::string, kBackupCount> StuckRestores;
  bool operator[](std::size_t number) const { return !Records[number].empty(); }
};

// What finding the leftovers of interrupted commands tells; SayLeftover puts it into words.
// `Number` is a backup number or kSourceFiles.
namespace leftover {
// Pending files of a command that stopped before it changed anything were removed.
struct FilesRemoved {
  int Number;
};
// A record of another target (`TargetFact`, empty when the record names none) is left alone.
struct OtherTargetsRecord {
  std::string Operation;
  std::string TargetFact;
  std::string Record;
};
// A stopped restore of backup `Number` into this target that cannot be rolled back; nothing was
// written into the target, and the record `Record` stays.
struct RestoreStuck {
  enum class Why {
    kKeptUnreadable,  // a kept file cannot be read (`Cause`), or is shorter than its place
    kNoPlaces,        // the record does not say where the kept bytes belong
    kTargetShort,  // the file target holds `TargetSize` bytes, fewer than `Address` (a place's end)
    kTargetChanged,  // the byte at `Address` is neither the kept one nor backup N's
    kPutBackFailed,  // writing the kept bytes back failed (`Cause`; a refusal is told before)
  };
  int Number;
  std::string Record;
  Why Reason;
  FailureCause Cause;
  std::string TargetName;
  std::int64_t Address = 0;
  std::int64_t TargetSize = 0;
  bool BackupComplete = false;  // whether restoring backup N is a way out
};
// A restore into a process that has ended since: nothing to put back, its record went.
struct RestoreOfEndedProcess {
  int Number;
  std::uint32_t Pid;
  std::string Record;
};
// A command into a process that has ended since: nothing of it is half patched, and its record
// went (`Removed`) or could not be removed; either way it blocks nothing.
struct RecordOfEndedProcess {
  std::string Operation;
  int Number;
  std::uint32_t Pid;
  std::string Record;
  bool Removed;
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
// `File`, which a stopped `Operation` of `Number` was to replace by `Pending`, was changed or
// replaced since its renames began: it keeps its bytes; the pending file and `Record` stay.
struct ReplacementHeld {
  std::string Operation;
  int Number;
  std::string File;
  std::string Pending;
  std::string Record;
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
}  // namespace leftover

// Rolling back a stopped restore can also meet a refusing target or a failing file.
using LeftoverEvent =
    std::variant<leftover::FilesRemoved, leftover::OtherTargetsRecord,
                 leftover::RestoreOfEndedProcess, leftover::RecordOfEndedProcess,
                 leftover::RestoreRolledBack, leftover::ReplacementFinished, leftover::HalfPatched,
                 leftover::InterruptedFinished, leftover::RestoreStuck, leftover::ReplacementHeld,
                 RefusedTransfer, FailedBecause>;

// Finishes or removes what an interrupted command left behind (a restore that was stopped is
// rolled back where the target still holds only what that restore found or wrote); returns the
// interrupted commits and the stopped restores that stay.
Step<InterruptedCommits> FindInterruptedCommits(PatchJob job, const Tell<LeftoverEvent>& tell);

// Whether an interrupted command left anything here that FindInterruptedCommits would finish,
// roll back or remove; looks only, and changes nothing.
bool AnyLeftovers(PatchJob job);

// The words of finding what interrupted commands left behind: every line goes to standard error.
void SayLeftover(Screen& out, const LeftoverEvent& event);

// The same, told in these words.
Step<InterruptedCommits> FindInterruptedCommits(PatchJob job);

}  // namespace patcher
