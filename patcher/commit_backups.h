#pragma once
// The backups of a commit, in two phases: the target's present bytes are first gathered in a
// pending file beside each backup N and flushed, then every backup N is replaced by its pending
// file at once. A record beside the backups marks a commit that may have written the target
// and has not completed.

#include <string>
#include <vector>

#include "patcher/run_state.h"

namespace patcher {

// Makes sure every backup N can be had for writing, and creates the pending backups (kept open
// in BackupStream). A refusal ends the run with "can`t open backup file for writing: ..." and
// leaves every backup as it was.
void OpenPendingBackups(RunState& state);

// Fills every pending backup with the target's present bytes at its source's place, pushes it
// to the device and closes it. False on any failure.
bool SavePendingBackups(RunState& state);

// Removes the pending backups of backup `number` that exist.
void RemovePendingBackups(RunState& state, int number);

// Gives every pending backup of `number` the name of backup `number`, then flushes the folders.
// False when one could not be renamed (those left keep their pending name).
bool ReplaceBackupsByPending(RunState& state, int number);

// The interrupted-commit record of backup `number`: written (and flushed) before the renames,
// removed when the commit has completed or the target has been given back its bytes.
bool WriteInterruptedRecord(RunState& state, int number);
bool RemoveInterruptedRecord(RunState& state, int number);

// Flushes the folders that hold the given files, each folder once.
void FlushFoldersOf(const std::vector<std::string>& names);

}  // namespace patcher
