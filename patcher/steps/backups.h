#pragma once
// The backup commands of the prompt: "--", "+X" and "+XY".

#include <cstdint>
#include <optional>
#include <string>
#include <variant>

#include "patcher/outcomes.h"
#include "patcher/run.h"
#include "patcher/steps/check.h"
#include "patcher/steps/writing.h"
#include "platform/files.h"

namespace patcher {

// What a backup test or copy changed, so that the check runs again over just that: the target
// is compared again in any case (a process's memory changes).
struct Rescan {
  bool SourcesReplaced = false;    // a copy into the sources: they are opened and locked anew
  std::optional<int> BackupAdded;  // a copy into a backup: it is there for every source now
  bool operator==(const Rescan&) const = default;
};

// What a test found of one source's backup.
enum class BackupVerdict {
  kSkipped,  // an empty backup: nothing to compare
  kEqual,    // the target holds the backup's bytes
  kDiffers,
};

// What a copy did with one source's backup.
enum class CopyVerdict {
  kSkipped,  // an empty source: its backup is only created when missing
  kCopied,
  kAlreadyThere,  // the destination held the bytes already
};

// What the backup commands tell as they go; BackupTranscript puts it into words.
namespace backup {
// `Name` is not a regular file: it is left alone.
struct NotABackup {
  std::string Name;
  platform::FileType Type;
};
struct Deleted {
  std::string Name;
  bool Done;
};
struct Testing {
  std::string BackupName;
  std::int64_t BackupSize;
};
struct Tested {
  BackupVerdict Verdict;
};
// A refused target (RefusedTransfer) stops a test where the backup is compared with it.
struct TestEnds {};
// An interactive test or copy goes back to the check: what it found or did, then the pause.
struct RescanAfterTest {
  int Number;
  bool TargetEqual;
};
struct CopyBegins {
  int From;
  int To;
};
struct Copying {
  std::string Origin;
  std::int64_t Size;
};
struct Copied {
  CopyVerdict Verdict;
};
struct CopyEnds {};
struct RescanAfterCopy {
  bool CopiedAny;
};
}  // namespace backup

using BackupEvent =
    std::variant<backup::NotABackup, backup::Deleted, backup::Testing, backup::Tested,
                 backup::TestEnds, backup::RescanAfterTest, backup::CopyBegins, backup::Copying,
                 backup::Copied, backup::CopyEnds, backup::RescanAfterCopy>;

// Where the backup commands tell their events; their questions are WriteReport's. A copy stops, and
// asks before it replaces the only copy of bytes, as WriteReport says.
class BackupReport : public WriteReport {
 public:
  using WriteReport::Told;
  virtual void Told(const BackupEvent& event) = 0;
};

// Deletes every backup; the run always ends, with what it did.
RunEnd DeleteAllBackups(const PatchJob& job, HeldSources& held, BackupReport& report);
// Tests backup `number` against the target; a batch run ends, an interactive one checks again.
// The sources stay held: a test changes nothing.
Step<Rescan> TestBackup(const PatchJob& job, int number, BackupReport& report);
// Copies backup `from` to `to` (kSourceFiles names the source files); a batch run ends. A copy
// into the sources releases them first.
Step<Rescan> CopyBackup(const PatchJob& job, HeldSources& held, const CheckResult& check, int from,
                        int to, BackupReport& report);

// The backup commands in words: the delete, test and copy lines, the questions before a change,
// and the block that sends an interactive run back to the check.
class BackupTranscript : public BackupReport {
 public:
  explicit BackupTranscript(PatchJob job) : job_(job), run_(job.Run) {}

  Ending Ask(const Question& question) override;
  void NotABackup(const std::string& name, platform::FileType type);
  void Deleted(const std::string& name, bool deleted);
  void Testing(const std::string& backupName, std::int64_t backupSize);
  void Tested(BackupVerdict verdict);
  void TestEnds();
  void RescanAfterTest(int number, bool targetEqual);
  void CopyBegins(int from, int to);
  void Copying(const std::string& origin, std::int64_t size);
  void Copied(CopyVerdict verdict);
  void CopyEnds();
  void RescanAfterCopy(bool copiedAny);

  void Told(const BackupEvent& event) override;
  void Told(const WriteEvent& event) override;

 private:
  void Rescanning();

  PatchJob job_;
  RunContext& run_;
};

}  // namespace patcher
