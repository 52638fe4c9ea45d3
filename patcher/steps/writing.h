#pragma once
// What a command that writes files through the write engine (a commit, a restore, a rebuild, a
// backup copy) tells when it stops before or while writing. CommitReport and BackupReport both
// carry these events; WriteTranscript below holds their words for both fronts.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <system_error>
#include <variant>

#include "patcher/files/open.h"
#include "patcher/files/patch_plan.h"
#include "patcher/files/target.h"
#include "patcher/files/write_engine.h"
#include "patcher/outcomes.h"
#include "patcher/run.h"
#include "platform/files.h"

namespace patcher {

struct CheckResult;

// A backup-side name that the command writes or deletes is a file of this run.
struct BackupCollision {
  std::string Name;       // the backup-side name
  std::string_view Role;  // how the error message names the file it reaches
  int Number = 0;
};

// The stops that the commands which write files share, each one struct; SayWrite words them.
namespace write {
// The write engine failed; the file's role names what it must be.
struct WriteFailed {
  WriteFailure Failure;
  FileRole Role;
};
// Every place for the record of backup `Number` holds another target's record.
struct NoRecordPlace {
  int Number;
};
// `Name`, a file that replacing the sources writes, is a file of this run.
struct CompanionOfRun {
  std::string Name;
};
}  // namespace write

// Also a file that cannot be opened and a refused transfer of target bytes.
using WriteEvent = std::variant<UnopenedFile, RefusedTransfer, write::WriteFailed,
                                write::NoRecordPlace, write::CompanionOfRun, BackupCollision>;

// The questions before a change that the commands which write files put.
namespace question {
// Backup `Number` (or kSourceFiles) holds the only copy of bytes that the target no longer holds
// and is about to be replaced.
struct ReplacingOnlyCopy {
  int Number;
};
// "--": every backup goes.
struct DeletingAll {};
// A copy into the sources replaces them.
struct ReplacingSources {};
}  // namespace question

using Question =
    std::variant<question::ReplacingOnlyCopy, question::DeletingAll, question::ReplacingSources>;

class WriteReport {
 public:
  virtual ~WriteReport() = default;
  virtual void Told(const WriteEvent& event) = 0;
  // A question before a change: an ending when the user declines (or no answer comes).
  virtual Ending Ask(const Question& question) = 0;
};

// The words of a write event, the same for every command.
void SayWrite(RunContext& run, const PatchPlan& plan, const WriteEvent& event);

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

// Puts a question before a change in words and answers it through AnswerQuestion. Before backup
// N (or kSourceFiles) that holds the only copy of bytes is replaced, an interactive run asks once
// more ("n" cancels the run) and a batch run says so on standard error and goes on; the others
// show their warning in both and a batch run answers "[auto continue]".
Ending AskQuestion(RunContext& run, const Question& question);

// A backup is written or deleted by its name, the source's name and ".0" to ".9". That name may
// reach a file the run was given for another purpose: the target ("game.bin.0" beside the source
// "game.bin"), another source ("a.bin.0" beside "a.bin"), or a patch data file ("defs.0" beside
// the source "defs"). Writing or deleting such a "backup" destroys that file, so a command that
// writes or deletes backups first makes sure none of its backup names reaches one of them.
// Which names of a backup number a command writes or deletes: the backups themselves, or also
// the files that a commit keeps beside them (the pending ".tmp" backups and the
// interrupted-commit record), which it creates, renames and removes.
enum class BackupFiles { BackupsOnly, WithCommitFiles };

// The first backup-side name of backup `firstNumber` to `lastNumber` that is the file target, a
// source of either patch, or a patch data file of the run; nullopt when there is none.
std::optional<BackupCollision> FindBackupCollision(const RunOptions& options, const PatchPlan& plan,
                                                   const ResolvedTarget& target, int firstNumber,
                                                   int lastNumber, BackupFiles which);

// Ends the run when FindBackupCollision finds one, which the report hears. Nothing has been
// touched when it does.
Ending RefuseBackupCollisions(const PatchJob& job, int firstNumber, int lastNumber,
                              BackupFiles which, WriteReport& report);

// Whether a name is a file that this run was given: the target, a source or a patch data file.
// Such a name is never written or removed as a file of a command.
bool IsGivenFile(const RunOptions& options, const PatchPlan& plan, const ResolvedTarget& target,
                 const std::string& name);

// A pending file of a source, or the record `record` or its pending file, that is a file of this
// run (replacing the sources would write it); nullopt when there is none.
std::optional<std::string> SourceCompanionOfRun(const RunOptions& options, const PatchPlan& plan,
                                                const ResolvedTarget& target,
                                                const std::string& record);

// Whether the file holds exactly the target's `size` bytes at `address`; false also when the
// target refused a read, which the report hears.
platform::Result<bool> FileHoldsTargetBytes(ResolvedTarget& target, const std::string& name,
                                            std::int64_t address, std::int64_t size,
                                            WriteReport& report);

// Whether replacing backup N (or kSourceFiles) loses bytes: the target does not hold them and no
// other backup does either. A file that cannot be compared counts as holding the only copy.
bool BackupIsOnlyCopy(PatchJob job, const CheckResult& check, int number, WriteReport& report);

// Before backup N (or kSourceFiles) is replaced by other bytes, when it holds bytes that neither
// the target nor any other backup holds, the report is asked once more.
Ending ConfirmReplacingOnlyCopy(PatchJob job, const CheckResult& check, int number,
                                WriteReport& report);

}  // namespace patcher
