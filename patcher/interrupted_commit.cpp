// What an earlier run left behind when it stopped in the middle of a commit (killed, or the
// machine went down): pending backups and the record of a commit that may have written the
// target. Found once, before the first check pass; everything said goes to standard error.

#include <string>

#include "patcher/backup_collisions.h"
#include "patcher/commit_backups.h"
#include "patcher/steps.h"
#include "patcher/text_utils.h"
#include "platform/files.h"

namespace patcher {

namespace {

bool AnyPending(const PatchPlan& plan, int number) {
  for (const files& entry : plan.Sources) {
    if (platform::FileExists(PendingBackupName(entry, number))) return true;
  }
  return false;
}

// Without a record, the earlier commit stopped while it was still saving: its pending backups
// may be incomplete and no backup N has been replaced, so they are removed.
void DiscardIncompleteBackups(RunContext& run, const PatchPlan& plan, int number) {
  RemovePendingBackups(plan, number);
  run.Out.Explain("Removed the unfinished backup " + std::to_string(number) +
                  " files (ending in \".tmp\") of a commit that stopped before it changed "
                  "anything; backup " +
                  std::to_string(number) + " and the target are as that commit found them.");
}

// With a record, every pending backup was complete before the first one replaced its backup:
// the replacement is finished, so that backup N holds the bytes from before that commit.
void FinishReplacement(RunContext& run, const PatchPlan& plan, int number) {
  if (ReplaceBackupsByPending(plan, number)) {
    run.Out.Explain("Finished replacing backup " + std::to_string(number) +
                    " by the files that an interrupted commit had saved.");
  } else {
    run.Out.Explain("Some files of backup " + std::to_string(number) +
                    " (ending in \".tmp\") could not be renamed; backup " + std::to_string(number) +
                    " may be incomplete.");
  }
}

void WarnHalfPatched(RunContext& run, const PatchPlan& plan, int number) {
  const std::string n = std::to_string(number);
  run.Out.Explain("WARNING: a commit with backup " + n + " did not complete (" +
                  Quoted(plan.InterruptedRecordName(number)) +
                  "): the target may be half patched. Restoring backup " + n + " (type \"" + n +
                  "\") brings back its bytes from before that commit. A commit with backup " + n +
                  " is refused until then, or until that file is removed.");
}

}  // namespace

InterruptedCommits FindInterruptedCommits(RunContext& run, const PatchPlan& plan,
                                          const ResolvedTarget& target) {
  InterruptedCommits interrupted{};
  if (plan.Sources.empty()) return interrupted;
  for (int number = 0; number <= 9; ++number) {
    // A name that is a file of this run is never removed or renamed as a leftover; a commit with
    // this number is refused later for the same reason.
    if (FindBackupCollision(run.Options, plan, target, number, number,
                            BackupFiles::WithCommitFiles)) {
      continue;
    }
    const bool recorded = platform::FileExists(plan.InterruptedRecordName(number));
    if (AnyPending(plan, number)) {
      if (recorded) {
        FinishReplacement(run, plan, number);
      } else {
        DiscardIncompleteBackups(run, plan, number);
      }
    }
    if (recorded) {
      interrupted[static_cast<std::size_t>(number)] = true;
      WarnHalfPatched(run, plan, number);
    }
  }
  return interrupted;
}

}  // namespace patcher
