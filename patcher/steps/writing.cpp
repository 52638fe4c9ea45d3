#include "patcher/steps/writing.h"

#include <algorithm>
#include <array>
#include <cstdint>
#include <cstring>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "patcher/screen.h"
#include "patcher/steps/check.h"
#include "patcher/steps/dialogue.h"
#include "platform/files.h"

namespace patcher {

Ending FailOnWriteFailure(WriteReport& report, const WriteFailure& failure, const FileRole& role,
                          Outcome outcome) {
  if (!failure) return {};
  report.Told(write::WriteFailed{failure, role});
  return Failed{outcome};
}

Step<std::string> RecordNameOrFail(const PatchJob& job, int number, WriteReport& report) {
  std::optional<std::string> name = RecordNameFor(job.Plan, number, job.Target);
  if (name) return *name;
  report.Told(write::NoRecordPlace{number});
  return Failed{Outcome::kCannotWriteBackup, {BackupName(job.Plan.Sources.front(), number)}};
}

Ending RefuseSourceCompanionsOfRun(const PatchJob& job, const std::string& record,
                                   WriteReport& report) {
  const std::optional<std::string> name =
      SourceCompanionOfRun(job.Run.Options, job.Plan, job.Target, record);
  if (!name) return {};
  report.Told(write::CompanionOfRun{*name});
  return Failed{Outcome::kCannotWriteSource, {*name}};
}

namespace {

std::string BackupWords(int number) {
  return number == kSourceFiles ? std::string("the source files")
                                : "backup " + std::to_string(number);
}

using Kind = WriteFailure::Kind;

// Why a transaction stopped and in what state it left the files: a target's refusal as its red
// line, everything else on standard error.
void ExplainWriteFailure(RunContext& run, const WriteFailure& failure, const FileRole& role) {
  const std::string asWas = " Every file is as it was.";
  switch (failure.What) {
    case Kind::kNone:
      return;
    case Kind::kOpen:
      ExplainOpenFailure(run.Out, failure.File, failure.Reason, role);
      run.Out.Explain("Nothing was changed." + asWas);
      return;
    case Kind::kOriginTooShort:
      run.Out.Explain("origin too short: " + Quoted(failure.File) + " holds " +
                      std::to_string(failure.Size) + " bytes, the source's " +
                      std::to_string(failure.Needed) + " are needed." + asWas);
      return;
    case Kind::kSave: {
      if (failure.Refused != TargetRefusal::kNone) PutRefusal(run.Out, failure.Refused);
      std::string text = "Saving failed after " + std::to_string(failure.Size) + " of " +
                         std::to_string(failure.Needed) + " bytes";
      if (failure.Reason) text += ", at " + Quoted(failure.File) + ": " + failure.Reason.message();
      run.Out.Explain(text + "." + asWas);
      return;
    }
    case Kind::kTargetChanged: {
      const std::string what =
          failure.SomewhereInTarget
              ? std::string(
                    "The target changed since it was checked (its size, times or "
                    "identity differ: another program wrote or replaced it)")
              : "The target's bytes at " + std::to_string(failure.Address) +
                    " changed since they were checked (another program wrote the target)";
      run.Out.Explain(what + ": nothing was committed." + asWas +
                      " Start the patcher again to check the target anew.");
      return;
    }
    case Kind::kRecord:
      run.Out.Explain("Writing the record " + Quoted(failure.File) +
                      " failed: " + failure.Reason.message() + "." + asWas);
      return;
    case Kind::kRename:
      run.Out.Explain("Renaming the new " + Quoted(failure.File) + " into place failed: " +
                      failure.Reason.message() + ". The next run finishes the replacement.");
      return;
  }
}

void ExplainNoRecordPlace(Screen& out, const PatchPlan& plan, int number) {
  out.Explain(
      "Every place for the record of this command holds the record of an "
      "interrupted command on another target (" +
      Quoted(plan.InterruptedRecordName(number)) +
      "); restore that target first, or remove the record.");
}

void ExplainSourceCompanionOfRun(Screen& out, const std::string& name) {
  out.Explain(Quoted(name) +
              ", a file that replacing the sources writes, is a file of this run; "
              "nothing was changed.");
}

void ExplainBackupCollision(Screen& out, const BackupCollision& collision) {
  out.Explain(Quoted(collision.Name) + ", a file of backup " + std::to_string(collision.Number) +
              ", would be " + std::string(collision.Role) + " of this run; nothing was changed.");
}

}  // namespace

void SayWrite(RunContext& run, const PatchPlan& plan, const WriteEvent& event) {
  std::visit(
      Cases{
          [&](const UnopenedFile& e) { Say(run.Out, e); },
          [&](const RefusedTransfer& e) { Say(run.Out, e); },
          [&](const write::WriteFailed& e) { ExplainWriteFailure(run, e.Failure, e.Role); },
          [&](const write::NoRecordPlace& e) { ExplainNoRecordPlace(run.Out, plan, e.Number); },
          [&](const write::CompanionOfRun& e) { ExplainSourceCompanionOfRun(run.Out, e.Name); },
          [&](const BackupCollision& e) { ExplainBackupCollision(run.Out, e); },
      },
      event);
}

namespace {

Ending AskReplacingOnlyCopy(RunContext& run, int number) {
  const bool sources = number == kSourceFiles;
  const std::string files = BackupWords(number);
  const std::string holdsOnlyCopy = std::string(sources ? " hold" : " holds") +
                                    " the only copy of bytes that the target no longer holds";
  return AnswerQuestion(
      run,
      [&] {
        PutWarning(run.Out, files + holdsOnlyCopy + "! Press ENTER to replace " +
                                (sources ? "them" : "it") + ", \"n\" to cancel...");
        run.Out.EndLine();
      },
      [&] {
        run.Out.Explain("Replacing " + files + ", which" + holdsOnlyCopy +
                        "; the batch run goes on.");
        return Ending{};
      });
}

}  // namespace

Ending AskQuestion(RunContext& run, const Question& question) {
  return std::visit(
      Cases{
          [&](const question::ReplacingOnlyCopy& q) { return AskReplacingOnlyCopy(run, q.Number); },
          [&](const question::DeletingAll&) {
            run.Out.EndLine();
            PutWarning(run.Out, kReallyRemoveAllBackups);
            run.Out.EndLine();
            return ConfirmOrAutoContinue(run, Yellow);
          },
          [&](const question::ReplacingSources&) {
            PutWarning(run.Out, kCopyReplacesSources);
            run.Out.EndLine();
            return ConfirmOrAutoContinue(run, LightCyan);
          },
      },
      question);
}

namespace {

// A file the run was given, which no command may write or delete as a backup.
struct GivenFile {
  std::string_view Role;  // how the error message names it
  FileIdentity Identity;
};

std::vector<GivenFile> GivenFiles(const RunOptions& options, const PatchPlan& plan,
                                  const ResolvedTarget& target) {
  std::vector<GivenFile> given;
  auto add = [&](std::string_view role, const std::string& name) {
    if (!name.empty()) given.push_back({role, IdentityOf(name)});
  };
  if (target.IsFile()) add("the target file", target.Name);
  if (target.IsDisc()) add("the target file", target.ImageFile);
  for (const SourceEntry& entry : plan.Sources) {
    add("a source file", entry.Name);
    add("a source file", entry.Name2);
  }
  add("a patch data file", options.PatchArg);
  add("a patch data file", options.SecondPatchFile);
  return given;
}

}  // namespace

std::optional<BackupCollision> FindBackupCollision(const RunOptions& options, const PatchPlan& plan,
                                                   const ResolvedTarget& target, int firstNumber,
                                                   int lastNumber, BackupFiles which) {
  const std::vector<GivenFile> given = GivenFiles(options, plan, target);
  for (int number = firstNumber; number <= lastNumber; ++number) {
    for (std::size_t index = 0; index < plan.Sources.size(); ++index) {
      const SourceEntry& entry = plan.Sources[index];
      std::vector<std::string> names{BackupName(entry, number)};
      if (which == BackupFiles::WithCommitFiles) {
        names.push_back(PendingBackupName(entry, number));
        if (index == 0) names.push_back(plan.InterruptedRecordName(number));
      }
      for (const std::string& name : names) {
        const FileIdentity identity = IdentityOf(name);
        for (const GivenFile& file : given) {
          if (SameFile(identity, file.Identity)) return BackupCollision{name, file.Role, number};
        }
      }
    }
  }
  return std::nullopt;
}

Ending RefuseBackupCollisions(const PatchJob& job, int firstNumber, int lastNumber,
                              BackupFiles which, WriteReport& report) {
  const std::optional<BackupCollision> collision =
      FindBackupCollision(job.Run.Options, job.Plan, job.Target, firstNumber, lastNumber, which);
  if (!collision) return {};
  report.Told(*collision);
  return Failed{Outcome::kBackupIsAFileOfTheRun, {std::string(collision->Role), collision->Name}};
}

// Whether a name is a file that this run was given: the target, a source or a patch data file.
bool IsGivenFile(const RunOptions& options, const PatchPlan& plan, const ResolvedTarget& target,
                 const std::string& name) {
  const FileIdentity identity = IdentityOf(name);
  std::vector<std::string> given{options.PatchArg, options.SecondPatchFile};
  if (target.IsFile()) given.push_back(target.Name);
  if (target.IsDisc()) given.push_back(target.ImageFile);
  for (const SourceEntry& entry : plan.Sources) {
    given.push_back(entry.Name);
    given.push_back(entry.Name2);
  }
  return std::any_of(given.begin(), given.end(), [&](const std::string& file) {
    return !file.empty() && SameFile(identity, IdentityOf(file));
  });
}

std::optional<std::string> SourceCompanionOfRun(const RunOptions& options, const PatchPlan& plan,
                                                const ResolvedTarget& target,
                                                const std::string& record) {
  std::vector<std::string> names{record, PendingName(record)};
  for (const SourceEntry& entry : plan.Sources) names.push_back(PendingName(entry.Name));
  for (const std::string& name : names) {
    if (IsGivenFile(options, plan, target, name)) return name;
  }
  return std::nullopt;
}

namespace {

using platform::FileStream;

// A backup opened to be compared, with its size.
struct MeasuredFile {
  std::unique_ptr<FileStream> Stream;
  std::int64_t Size = 0;
};

platform::Result<MeasuredFile> OpenMeasured(const std::string& name) {
  OpenedStream opened = OpenBackupToRead(name);
  if (!opened) return opened.Error();
  const platform::Result<std::int64_t> size = (*opened)->Size();
  if (!size) return size.Error();
  return MeasuredFile{std::move(*opened), *size};
}

// Whether two files hold the same bytes.
platform::Result<bool> SameFileBytes(const std::string& a, const std::string& b) {
  platform::Result<MeasuredFile> first = OpenMeasured(a);
  if (!first) return first.Error();
  platform::Result<MeasuredFile> second = OpenMeasured(b);
  if (!second) return second.Error();
  if (second->Size != first->Size) return false;
  platform::Result<std::array<Buffer, 2>> blocks = AllocateChunkBuffers<2>(first->Size);
  if (!blocks) return blocks.Error();
  Buffer& one = (*blocks)[0];
  Buffer& two = (*blocks)[1];
  return TryEachChunk(first->Size, [&](std::int64_t, std::int64_t count) -> platform::Result<bool> {
    platform::Result<bool> read = ReadPiece(*first->Stream, one, count);
    if (read) read = ReadPiece(*second->Stream, two, count);
    if (!read) return read;
    return std::memcmp(one.get(), two.get(), static_cast<std::size_t>(count)) == 0;
  });
}

}  // namespace

// Whether the file holds exactly the target's `size` bytes at `address`; false also when the
// target refused a read, which the report hears.
platform::Result<bool> FileHoldsTargetBytes(ResolvedTarget& target, const std::string& name,
                                            std::int64_t address, std::int64_t size,
                                            WriteReport& report) {
  platform::Result<MeasuredFile> file = OpenMeasured(name);
  if (!file) return file.Error();
  if (file->Size != size) return false;
  platform::Result<std::array<Buffer, 2>> blocks = AllocateChunkBuffers<2>(size);
  if (!blocks) return blocks.Error();
  Buffer& saved = (*blocks)[0];
  Buffer& present = (*blocks)[1];
  return TryEachChunk(size, [&](std::int64_t offset, std::int64_t count) -> platform::Result<bool> {
    platform::Result<bool> more = ReadPiece(*file->Stream, saved, count);
    if (more)
      more = ReadTargetPiece([&](TargetRefusal refusal) { report.Told(RefusedTransfer{refusal}); },
                             target, present.get(), address + offset, count);
    if (!more || !*more) return more;
    return std::memcmp(saved.get(), present.get(), static_cast<std::size_t>(count)) == 0;
  });
}

// Whether replacing backup N (or kSourceFiles) loses bytes: the target does not hold them and no
// other backup does either. A file that cannot be compared counts as holding the only copy.
bool BackupIsOnlyCopy(PatchJob job, const CheckResult& check, int number, WriteReport& report) {
  const PatchPlan& plan = job.Plan;
  if (number != kSourceFiles && !check.BackupPresent[static_cast<std::size_t>(number)]) {
    return false;
  }
  // A failure to compare stops at once and counts as "not every source".
  auto everySource = [&](auto holds) {
    return std::all_of(plan.Sources.begin(), plan.Sources.end(), [&](const SourceEntry& entry) {
      const platform::Result<bool> held = holds(entry);
      return held && *held;
    });
  };
  const bool inTarget = everySource([&](const SourceEntry& entry) {
    return FileHoldsTargetBytes(job.Target, BackupName(entry, number), plan.TargetAddress(entry),
                                entry.Size, report);
  });
  if (inTarget) return false;
  for (int other = 0; other <= kLastBackup; ++other) {
    if (other == number) continue;
    const bool inOther = everySource([&](const SourceEntry& entry) -> platform::Result<bool> {
      if (!platform::FileExists(BackupName(entry, other))) return false;
      return SameFileBytes(BackupName(entry, number), BackupName(entry, other));
    });
    if (inOther) return false;
  }
  return true;
}

Ending ConfirmReplacingOnlyCopy(PatchJob job, const CheckResult& check, int number,
                                WriteReport& report) {
  if (!BackupIsOnlyCopy(job, check, number, report)) return {};
  return report.Ask(question::ReplacingOnlyCopy{number});
}

}  // namespace patcher
