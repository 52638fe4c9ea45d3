#include "patcher/write_report.h"

#include <optional>

namespace patcher {

Ending FailOnWriteFailure(WriteReport& report, const WriteFailure& failure, const FileRole& role,
                          Outcome outcome) {
  if (!failure) return {};
  report.WriteFailed(failure, role);
  return Failed{outcome};
}

Step<std::string> RecordNameOrFail(const PatchJob& job, int number, WriteReport& report) {
  std::optional<std::string> name = RecordNameFor(job.Plan, number, job.Target);
  if (name) return *name;
  report.NoRecordPlace(number);
  return Failed{Outcome::kCannotWriteBackup, {BackupName(job.Plan.Sources.front(), number)}};
}

Ending RefuseSourceCompanionsOfRun(const PatchJob& job, const std::string& record,
                                   WriteReport& report) {
  const std::optional<std::string> name =
      SourceCompanionOfRun(job.Run.Options, job.Plan, job.Target, record);
  if (!name) return {};
  report.SourceCompanionOfRun(*name);
  return Failed{Outcome::kCannotWriteSource, {*name}};
}

}  // namespace patcher
