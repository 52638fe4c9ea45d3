#pragma once
// The words of the write engine: why a transaction stopped and in what state it left the files.
// The engine returns values only; the transcripts of the steps that use it say them through
// these.

#include <string>

#include "patcher/backup_collisions.h"
#include "patcher/open_files.h"
#include "patcher/run_end.h"
#include "patcher/write_engine.h"

namespace patcher {

// Says why a transaction stopped and in what state it left the files: a target's refusal as its
// red line, everything else on standard error.
void ExplainWriteFailure(RunContext& run, const WriteFailure& failure, const FileRole& role);

// Says that every place for the record of backup `number` holds another target's record.
void ExplainNoRecordPlace(Screen& out, const PatchPlan& plan, int number);

// Says that `name`, a file that replacing the sources writes, is a file of this run.
void ExplainSourceCompanionOfRun(Screen& out, const std::string& name);

// Says that the backup-side name of the collision is a file of this run.
void ExplainBackupCollision(Screen& out, const BackupCollision& collision);

// Asks before backup N (or kSourceFiles) that holds the only copy of bytes is replaced: an
// interactive run asks once more ("n" cancels the run), a batch run says so on standard error
// and goes on.
Ending AskReplacingOnlyCopy(RunContext& run, int number);

}  // namespace patcher
