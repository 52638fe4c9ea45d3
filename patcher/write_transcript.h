#pragma once
// The words of the write engine: why a transaction stopped and in what state it left the files.
// The engine returns values only; the steps that use it say them through these.

#include <string>

#include "patcher/open_files.h"
#include "patcher/run_end.h"
#include "patcher/write_engine.h"

namespace patcher {

// Says why a transaction stopped and in what state it left the files: a target's refusal as its
// red line, everything else on standard error.
void ExplainWriteFailure(RunContext& run, const WriteFailure& failure, const FileRole& role);

// The same; the run ends with `outcome`. Goes on when there is no failure.
Ending FailOnWriteFailure(RunContext& run, const WriteFailure& failure, const FileRole& role,
                          Outcome outcome);

// Says that every place for the record of backup `number` holds another target's record.
void ExplainNoRecordPlace(Screen& out, const PatchPlan& plan, int number);

// How the run ends when there is no place for the record of backup `number`.
Failed NoRecordPlaceEnd(const PatchPlan& plan, int number);

// Says that `name`, a file that replacing the sources writes, is a file of this run.
void ExplainSourceCompanionOfRun(Screen& out, const std::string& name);

// Where the record of this command goes; when there is none, says why and ends the run.
Step<std::string> RecordNameOrFail(RunContext& run, const PatchPlan& plan, int number,
                                   const ResolvedTarget& target);

// Ends the run when a pending file of a source, or the record `record`, would be a file of this
// run, and says so.
Ending RefuseSourceCompanionsOfRun(RunContext& run, const PatchPlan& plan,
                                   const ResolvedTarget& target, const std::string& record);

}  // namespace patcher
