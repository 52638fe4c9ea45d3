// The backup commands of the prompt: delete all backups ("--"), test a backup against the target
// ("+X") and copy one backup to another ("+XY", where -1 names the source files).
#include "patcher/steps/backups.h"

#include <algorithm>
#include <array>
#include <cstdint>
#include <cstring>
#include <limits>
#include <memory>
#include <string>
#include <string_view>
#include <system_error>
#include <vector>

#include "patcher/files/open.h"
#include "patcher/files/patch_plan.h"
#include "patcher/files/target.h"
#include "patcher/files/write_engine.h"
#include "patcher/run.h"
#include "patcher/screen.h"
#include "patcher/setup/start_up.h"
#include "patcher/steps/commit.h"
#include "patcher/steps/dialogue.h"
#include "patcher/steps/writing.h"
#include "platform/file_stream.h"
#include "platform/files.h"

namespace patcher {

namespace {

using platform::FileStream;

// Whether the first `count` bytes of two streams are the same, compared piece by piece; both
// are read from their start.
platform::Result<bool> SameStart(FileStream& a, FileStream& b, std::int64_t count) {
  platform::Result<std::array<Buffer, 2>> blocks = AllocateChunkBuffers<2>(count);
  if (!blocks) return blocks.Error();
  Buffer& first = (*blocks)[0];
  Buffer& second = (*blocks)[1];
  if (const platform::Result<void> start = a.Seek(0); !start) return start.Error();
  if (const platform::Result<void> start = b.Seek(0); !start) return start.Error();
  return TryEachChunk(count, [&](std::int64_t, std::int64_t piece) -> platform::Result<bool> {
    platform::Result<bool> read = ReadPiece(a, first, piece);
    if (read) read = ReadPiece(b, second, piece);
    if (!read) return read;
    return std::memcmp(first.get(), second.get(), static_cast<std::size_t>(piece)) == 0;
  });
}

// Reads `count` bytes of the backup and of the target at `address`, piece by piece, and
// compares the first `compared` of them.
Answer<bool> BackupMatchesTarget(BackupReport& report, ResolvedTarget& target, FileStream& backup,
                                 std::int64_t address, std::int64_t count, std::int64_t compared) {
  platform::Result<std::array<Buffer, 2>> blocks = AllocateChunkBuffers<2>(count);
  if (!blocks) return blocks.Error();
  Buffer& saved = (*blocks)[0];
  Buffer& present = (*blocks)[1];
  bool equal = true;
  if (const platform::Result<void> start = backup.Seek(0); !start) return start.Error();
  const platform::Result<bool> read =
      TryEachChunk(count, [&](std::int64_t offset, std::int64_t piece) -> platform::Result<bool> {
        platform::Result<bool> more = ReadPiece(backup, saved, piece);
        if (more)
          more =
              ReadTargetPiece([&](TargetRefusal refusal) { report.Told(RefusedTransfer{refusal}); },
                              target, present.get(), address + offset, piece);
        if (!more || !*more) return more;
        const std::int64_t inSource = std::clamp<std::int64_t>(compared - offset, 0, piece);
        equal = equal &&
                std::memcmp(saved.get(), present.get(), static_cast<std::size_t>(inSource)) == 0;
        return true;
      });
  if (!read) return read.Error();
  if (!*read) return Answer<bool>(std::nullopt);
  return std::optional(equal);
}

// Deletes the backups of one source; false when one stays. Only a regular file can be a backup:
// a device or a FIFO under a backup's name is left alone.
bool DeleteBackupsOf(const SourceEntry& entry, BackupReport& report) {
  bool allDeleted = true;
  for (int number = 0; number <= kLastBackup; ++number) {
    const std::string name = BackupName(entry, number);
    if (!platform::FileExists(name)) continue;
    const platform::FileType type = platform::TypeOf(name);
    if (type != platform::FileType::Regular) {
      report.Told(backup::NotABackup{name, type});
      allDeleted = false;
      continue;
    }
    const bool deleted = static_cast<bool>(platform::RemoveFile(name));
    report.Told(backup::Deleted{name, deleted});
    allDeleted = allDeleted && deleted;
  }
  return allDeleted;
}

// Compares the target with backup `number` of one entry.
Answer<BackupVerdict> TestOneSource(const PatchJob& job, const SourceEntry& entry, int number,
                                    BackupReport& report) {
  const std::string backupName = BackupName(entry, number);
  OpenedStream backup = NamedOnFailure(OpenBackupToRead(backupName), backupName);
  if (!backup) return {backup.Error(), backup.Context()};
  const platform::Result<std::int64_t> backupSize = (*backup)->Size();
  if (!backupSize) return backupSize.Error();
  report.Told(backup::Testing{backupName, *backupSize});
  if (*backupSize < 1) return std::optional(BackupVerdict::kSkipped);
  // Only the source's own bytes count. A backup shorter than the source cannot hold them all,
  // so it differs; the comparison never looks past the bytes that were read.
  const Answer<bool> matches = BackupMatchesTarget(
      report, job.Target, **backup, job.Plan.TargetAddress(entry), *backupSize, entry.Size);
  if (!matches) return matches.Error();
  if (!*matches) return Answer<BackupVerdict>(std::nullopt);
  return std::optional(**matches && *backupSize >= entry.Size ? BackupVerdict::kEqual
                                                              : BackupVerdict::kDiffers);
}

// Whether the destination already holds exactly the content: Size bytes, the origin's first.
platform::Result<bool> AlreadyHolds(const NewContent& content) {
  OpenedStream destination = OpenBackupToRead(content.File);
  if (!destination) return false;
  const platform::Result<std::int64_t> size = (*destination)->Size();
  if (!size) return size.Error();
  if (*size != content.Size) return false;
  OpenedStream origin = NamedOnFailure(OpenBackupToRead(content.Origin), content.Origin);
  if (!origin) return {origin.Error(), origin.Context()};
  return SameStart(**destination, **origin, content.Size);
}

NewContent CopyContent(const SourceEntry& entry, int from, int to) {
  return FromFile(BackupName(entry, to), entry.Size, BackupName(entry, from));
}

// Before anything is read or written: no backup-side name of the destination reaches a file of
// the run, and a copy into the sources is confirmed.
Ending AcceptCopy(const PatchJob& job, int to, BackupReport& report) {
  // A copy into the sources writes them; a copy into a backup also its pending files and record.
  if (to == kSourceFiles) return report.Ask(question::ReplacingSources{});
  return RefuseBackupCollisions(job, to, to, BackupFiles::WithCommitFiles, report);
}

// What one copy works on once its record is named: the job, what the check found and holds, the
// origin and the destination, the transaction and the report.
struct Copy {
  const PatchJob& Job;
  HeldSources& Held;
  const CheckResult& Check;
  WriteTransaction& Transaction;
  int From;
  int To;
  BackupReport& Report;
};

// The opening stage, before anything changes: every origin can be read and every destination
// can be had alone for writing (the "failed to handle" message), and every origin holds its
// source's Size bytes.
Ending VerifyCopy(const Copy& copy) {
  const int to = copy.To;
  BackupReport& report = copy.Report;
  WriteFailure tooShort;
  for (const SourceEntry& entry : copy.Job.Plan.Sources) {
    const NewContent content = CopyContent(entry, copy.From, to);
    WriteFailure failure = copy.Transaction.VerifyOrigin(content);
    if (failure.What == WriteFailure::Kind::kOriginTooShort) {
      if (!tooShort) tooShort = failure;
      failure = {};
    }
    if (!failure) failure = copy.Transaction.VerifyWritable(content.File, to == kSourceFiles);
    if (failure) {
      report.Told(UnopenedFile{failure.File, failure.Reason, kBackupRole});
      return Failed{Outcome::kCopyCannotHandle, {content.Origin, std::to_string(to)}};
    }
  }
  return FailOnWriteFailure(report, tooShort, kBackupRole, Outcome::kCopyingFailed);
}

// Everything the copy needs is there and may be replaced; the sources, when they are the
// destination, are released for it.
Ending PrepareCopy(const Copy& copy) {
  if (copy.To == kSourceFiles) {
    if (Ending ending =
            RefuseSourceCompanionsOfRun(copy.Job, copy.Transaction.RecordName(), copy.Report)) {
      return ending;
    }
    copy.Held.ReleaseAll();
  }
  if (Ending ending = VerifyCopy(copy)) return ending;
  return ConfirmReplacingOnlyCopy(copy.Job, copy.Check, copy.To, copy.Report);
}

// Saves the content for the copy unless the destination holds it already. An empty source still
// has its backup: a missing one is created empty.
Step<CopyVerdict> SaveOneCopy(WriteTransaction& transaction, const NewContent& content,
                              BackupReport& report) {
  bool needed = true;
  CopyVerdict verdict = CopyVerdict::kCopied;
  if (content.Size < 1) {
    needed = !platform::FileExists(content.File);
    verdict = CopyVerdict::kSkipped;
  } else {
    const platform::Result<bool> holds = AlreadyHolds(content);
    if (!holds) return Failed{Outcome::kCopyingFailed, {}, FailureReason(holds)};
    needed = !*holds;
  }
  if (!needed) return content.Size < 1 ? CopyVerdict::kSkipped : CopyVerdict::kAlreadyThere;
  if (Ending ending = FailOnWriteFailure(report, transaction.SaveCopy(content), kBackupRole,
                                         Outcome::kCopyingFailed)) {
    return ending;
  }
  return verdict;
}

// Saves every source's copy and puts them in place: whether any file changed.
Step<bool> SaveCopies(const Copy& copy) {
  WriteTransaction& transaction = copy.Transaction;
  BackupReport& report = copy.Report;
  bool copiedAny = false;
  for (const SourceEntry& entry : copy.Job.Plan.Sources) {
    const NewContent content = CopyContent(entry, copy.From, copy.To);
    report.Told(backup::Copying{content.Origin, entry.Size});
    const Step<CopyVerdict> verdict = SaveOneCopy(transaction, content, report);
    if (verdict.Ended()) return verdict.End();
    report.Told(backup::Copied{*verdict});
    copiedAny = copiedAny || *verdict == CopyVerdict::kCopied;
  }
  // Another run that starts after the renames must find the new sources locked already.
  if (copy.To == kSourceFiles) LockSourcesAhead(copy.Job.Run, copy.Job.Plan);
  if (Ending ending =
          FailOnWriteFailure(report, transaction.Replace(), kBackupRole, Outcome::kCopyingFailed)) {
    return ending;
  }
  transaction.Complete();
  return copiedAny;
}

}  // namespace

RunEnd DeleteAllBackups(const PatchJob& job, HeldSources& held, BackupReport& report) {
  if (Ending ending =
          RefuseBackupCollisions(job, 0, kLastBackup, BackupFiles::BackupsOnly, report)) {
    return ending.End();
  }
  if (Ending ending = report.Ask(question::DeletingAll{})) return ending.End();
  bool allDeleted = true;
  for (std::size_t index = 0; index < job.Plan.Sources.size(); ++index) {
    held.Release(index);
    allDeleted = DeleteBackupsOf(job.Plan.Sources[index], report) && allDeleted;
  }
  if (!allDeleted) return Failed{Outcome::kNotAllBackupsDeleted};
  return Finished{Outcome::kBackupsDeleted};
}

Step<Rescan> TestBackup(const PatchJob& job, int number, BackupReport& report) {
  bool allEqual = true;
  for (const SourceEntry& entry : job.Plan.Sources) {
    const Answer<BackupVerdict> verdict = TestOneSource(job, entry, number, report);
    if (!verdict) return Failed{Outcome::kTestingFailed, {}, FailureReason(verdict)};
    if (!*verdict) return Failed{Outcome::kTestingFailed};
    report.Told(backup::Tested{**verdict});
    allEqual = allEqual && **verdict != BackupVerdict::kDiffers;
  }
  report.Told(backup::TestEnds{});
  if (job.Run.Batch()) {
    return Finished{allEqual ? Outcome::kTargetEqualToBackup : Outcome::kTargetDifferentToBackup,
                    {std::to_string(number)}};
  }
  report.Told(backup::RescanAfterTest{number, allEqual});
  return Rescan{};
}

Step<Rescan> CopyBackup(const PatchJob& job, HeldSources& held, const CheckResult& check, int from,
                        int to, BackupReport& report) {
  if (Ending ending = AcceptCopy(job, to, report)) return ending;
  report.Told(backup::CopyBegins{from, to});
  Step<std::string> recordName = RecordNameOrFail(job, to, report);
  if (recordName.Ended()) return recordName.End();
  WriteTransaction transaction(*recordName, MakeRecordFacts("copy", to, job.Plan, job.Target));
  const Copy copy{job, held, check, transaction, from, to, report};
  if (Ending ending = PrepareCopy(copy)) return ending;
  const Step<bool> copiedAny = SaveCopies(copy);
  if (copiedAny.Ended()) return copiedAny.End();
  if (to == kSourceFiles) {
    // New files are under the sources' names now, locked since their renames (the ones that
    // could not be locked ahead are locked now); the ones they replaced are let go.
    if (Ending ending = LockReplacedSources(job.Run, job.Plan)) return ending;
  }
  report.Told(backup::CopyEnds{});

  if (job.Run.Batch()) return Finished{*copiedAny ? Outcome::kCopied : Outcome::kNoChangesMade};
  report.Told(backup::RescanAfterCopy{*copiedAny});
  Rescan rescan;
  if (to == kSourceFiles) {
    rescan.SourcesReplaced = true;
  } else {
    rescan.BackupAdded = to;
  }
  return rescan;
}

namespace {

// The pause that lets the user read what a test or copy did before the check scrolls it away.
constexpr int kRescanPauseMs = 1500;
constexpr std::string_view kSeparator = "____________________________________________________";

struct Words {
  Color Colour;
  std::string_view Text;
};

// How a test's or a copy's line ends: red "skipped" for an empty file, yellow "equal" where the
// bytes are there already, green "OK" otherwise.
Words LineEndWords(bool skipped, bool equal) {
  if (skipped) return {LightRed, "skipped"};
  if (equal) return {Yellow, "equal"};
  return {LightGreen, "OK"};
}

Words WordsOf(BackupVerdict verdict) {
  return LineEndWords(verdict == BackupVerdict::kSkipped, verdict == BackupVerdict::kEqual);
}

Words WordsOf(CopyVerdict verdict) {
  return LineEndWords(verdict == CopyVerdict::kSkipped, verdict == CopyVerdict::kAlreadyThere);
}

void PaintLineEnd(Screen& out, Words words) {
  out.Paint(words.Colour, words.Text);
  out.EndLine();
}

// "   Test: ", "   Copy: ": the command's word and the file it is about.
void PaintFileLine(Screen& out, std::string_view word, const std::string& name, std::int64_t size) {
  out.Paint(Yellow, word);
  out.Paint(White, Quoted(name) + " (size: " + std::to_string(size) + ") - ");
  out.ResetColor();
}

std::string CopyHeading(int from, int to) {
  if (to == kSourceFiles) return "Copy backup " + std::to_string(from) + " to source files...";
  if (from == kSourceFiles) return "Copy source files to backup " + std::to_string(to) + "...";
  return "Copy backup " + std::to_string(from) + " to " + std::to_string(to) + "...";
}

}  // namespace

Ending BackupTranscript::Ask(const Question& question) {
  return AskQuestion(run_, question);
}

void BackupTranscript::NotABackup(const std::string& name, platform::FileType type) {
  ExplainWrongType(run_.Out, name, type, "a backup", "a regular file");
  run_.Out.Explain("It was not deleted.");
}

void BackupTranscript::Deleted(const std::string& name, bool deleted) {
  Screen& out = run_.Out;
  out.Paint(LightMagenta, "   Deleting: ");
  out.Paint(White, Quoted(name) + " - ");
  out.ResetColor();
  PaintLineEnd(out, deleted ? Words{LightGreen, "OK"} : Words{LightRed, "fail"});
}

void BackupTranscript::Testing(const std::string& backupName, std::int64_t backupSize) {
  PaintFileLine(run_.Out, "   Test: ", backupName, backupSize);
}

void BackupTranscript::Tested(BackupVerdict verdict) {
  PaintLineEnd(run_.Out, WordsOf(verdict));
}

void BackupTranscript::TestEnds() {
  run_.Out.EndLine();
}

void BackupTranscript::RescanAfterTest(int number, bool targetEqual) {
  Screen& out = run_.Out;
  const std::string backup = std::to_string(number);
  out.Paint(White, "Target ");
  if (targetEqual) {
    out.Paint(LightGreen, "is equal");
    out.Paint(White, " to backup " + backup + "; ");
  } else {
    out.Paint(LightRed, "is different");
    out.Paint(White, " than backup " + backup + "; ");
  }
  Rescanning();
}

void BackupTranscript::CopyBegins(int from, int to) {
  run_.Out.Paint(LightGreen, CopyHeading(from, to));
  run_.Out.NewLines(1);
  run_.Out.EndLine();
}

void BackupTranscript::Copying(const std::string& origin, std::int64_t size) {
  PaintFileLine(run_.Out, "   Copy: ", origin, size);
}

void BackupTranscript::Copied(CopyVerdict verdict) {
  PaintLineEnd(run_.Out, WordsOf(verdict));
}

void BackupTranscript::CopyEnds() {
  run_.Out.EndLine();
}

void BackupTranscript::RescanAfterCopy(bool copiedAny) {
  Screen& out = run_.Out;
  if (copiedAny) {
    out.Paint(LightGreen, kCopiedGoingOn);
    out.EndLine();
  } else {
    out.Paint(Yellow, "No changes made; ");
    out.ResetColor();
  }
  Rescanning();
}

void BackupTranscript::Told(const BackupEvent& event) {
  std::visit(
      Cases{
          [&](const backup::NotABackup& e) { NotABackup(e.Name, e.Type); },
          [&](const backup::Deleted& e) { Deleted(e.Name, e.Done); },
          [&](const backup::Testing& e) { Testing(e.BackupName, e.BackupSize); },
          [&](const backup::Tested& e) { Tested(e.Verdict); },
          [&](const backup::TestEnds&) { TestEnds(); },
          [&](const backup::RescanAfterTest& e) { RescanAfterTest(e.Number, e.TargetEqual); },
          [&](const backup::CopyBegins& e) { CopyBegins(e.From, e.To); },
          [&](const backup::Copying& e) { Copying(e.Origin, e.Size); },
          [&](const backup::Copied& e) { Copied(e.Verdict); },
          [&](const backup::CopyEnds&) { CopyEnds(); },
          [&](const backup::RescanAfterCopy& e) { RescanAfterCopy(e.CopiedAny); },
      },
      event);
}

void BackupTranscript::Told(const WriteEvent& event) {
  SayWrite(run_, job_.Plan, event);
}

// "rescanning files again:", the separator line and the pause before the check runs again.
void BackupTranscript::Rescanning() {
  Screen& out = run_.Out;
  out.Paint(LightCyan, "rescanning files again:");
  out.EndLine();
  out.Paint(LightGreen, kSeparator);
  out.EndLine();
  run_.Pause(kRescanPauseMs);
}

}  // namespace patcher
