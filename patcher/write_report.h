#pragma once
// What a command that writes files through the write engine (a commit, a restore, a rebuild, a
// backup copy) tells when it stops before or while writing. CommitReport and BackupReport both
// carry these events; write_transcript.h holds their words for both fronts.

#include <string>
#include <system_error>

#include "patcher/open_files.h"
#include "patcher/patch_job.h"
#include "patcher/run_end.h"
#include "patcher/target_access.h"
#include "patcher/write_engine.h"

namespace patcher {

struct BackupCollision;

// A file that cannot be opened is OpenReport's CannotOpen.
class WriteReport : public OpenReport {
 public:
  // The target refused a transfer: what it was needed for stops there.
  virtual void TargetRefused(TargetRefusal refusal) = 0;
  // Backup `number` (or kSourceFiles) holds the only copy of bytes that the target no longer
  // holds and is about to be replaced: an ending when the user declines.
  virtual Ending ReplacingOnlyCopy(int number) = 0;

  virtual void WriteFailed(const WriteFailure& failure, const FileRole& role) = 0;
  // Every place for the record of backup `number` holds another target's record.
  virtual void NoRecordPlace(int number) = 0;
  // `name`, a file that replacing the sources writes, is a file of this run.
  virtual void SourceCompanionOfRun(const std::string& name) = 0;
  // A backup-side name that the command writes or deletes is a file of this run.
  virtual void BackupCollision(const patcher::BackupCollision& collision) = 0;
};

// A write failure ends the run with `outcome` after the report has it; goes on without one.
Ending FailOnWriteFailure(WriteReport& report, const WriteFailure& failure, const FileRole& role,
                          Outcome outcome);

// Where the record of backup `number` goes; the report hears when every place is another
// target's, and the run ends.
Step<std::string> RecordNameOrFail(const PatchJob& job, int number, WriteReport& report);

// Ends the run when a pending file of a source, or the record `record`, would be a file of this
// run; the report hears which.
Ending RefuseSourceCompanionsOfRun(const PatchJob& job, const std::string& record,
                                   WriteReport& report);

}  // namespace patcher
