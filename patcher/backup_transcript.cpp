#include "patcher/backup_transcript.h"

#include <string_view>

#include "patcher/dialogue.h"
#include "patcher/input_files.h"
#include "patcher/patch_plan.h"
#include "patcher/text_utils.h"
#include "patcher/write_transcript.h"

namespace patcher {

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

Ending BackupTranscript::ConfirmDeletingAll() {
  run_.Out.EndLine();
  PutWarning(run_.Out, kReallyRemoveAllBackups);
  run_.Out.EndLine();
  return ConfirmOrAutoContinue(run_, Yellow);
}

Ending BackupTranscript::ConfirmReplacingSources() {
  PutWarning(run_.Out, kCopyReplacesSources);
  run_.Out.EndLine();
  return ConfirmOrAutoContinue(run_, LightCyan);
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

void BackupTranscript::TargetRefused(TargetRefusal refusal) {
  PutRefusal(run_.Out, refusal);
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

Ending BackupTranscript::ReplacingOnlyCopy(int number) {
  return AskReplacingOnlyCopy(run_, number);
}

void BackupTranscript::CannotOpen(const std::string& name, std::error_code reason,
                                  const FileRole& role) {
  ExplainOpenFailure(run_.Out, name, reason, role);
}

void BackupTranscript::WriteFailed(const WriteFailure& failure, const FileRole& role) {
  ExplainWriteFailure(run_, failure, role);
}

void BackupTranscript::NoRecordPlace(int number) {
  ExplainNoRecordPlace(run_.Out, job_.Plan, number);
}

void BackupTranscript::SourceCompanionOfRun(const std::string& name) {
  ExplainSourceCompanionOfRun(run_.Out, name);
}

void BackupTranscript::BackupCollision(const patcher::BackupCollision& collision) {
  ExplainBackupCollision(run_.Out, collision);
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
