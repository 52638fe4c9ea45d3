#pragma once
// The backups of a commit, in two phases: the target's present bytes are first gathered in a
// pending file beside each backup N and flushed, then every backup N is replaced by its pending
// file at once. A record beside the backups marks a commit that may have written the target
// and has not completed.

#include <memory>
#include <string>
#include <vector>

#include "patcher/patch_plan.h"
#include "patcher/run_context.h"
#include "patcher/target.h"
#include "platform/file_stream.h"

namespace patcher {

// The open pending backups of a commit, one per source of the plan.
using PendingBackups = std::vector<std::unique_ptr<platform::FileStream>>;

// Makes sure every backup `number` can be had for writing, and creates the pending backups. A
// refusal ends the run with "can`t open backup file for writing: ..." and leaves every backup as
// it was.
PendingBackups OpenPendingBackups(RunContext& run, const PatchPlan& plan, int number);

// Fills every pending backup with the target's present bytes at its source's place, pushes it
// to the device and closes it. False on any failure (those not yet closed stay open).
bool SavePendingBackups(Screen& out, const PatchPlan& plan, ResolvedTarget& target,
                        PendingBackups& pending);

// Closes the pending backups and removes those of backup `number` that exist.
void RemovePendingBackups(const PatchPlan& plan, int number, PendingBackups streams = {});

// Gives every pending backup of `number` the name of backup `number`, then flushes the folders.
// False when one could not be renamed (those left keep their pending name).
bool ReplaceBackupsByPending(const PatchPlan& plan, int number);

// The interrupted-commit record of backup `number`: written (and flushed) before the renames,
// removed when the commit has completed or the target has been given back its bytes.
bool WriteInterruptedRecord(const PatchPlan& plan, const ResolvedTarget& target, int number);
bool RemoveInterruptedRecord(const PatchPlan& plan, int number);

// Flushes the folders that hold the given files, each folder once.
void FlushFoldersOf(const std::vector<std::string>& names);

}  // namespace patcher
