#pragma once
// The one way in which the patcher changes files (a commit's backups, a rebuild's sources, a
// copy's destinations). First every input is verified; then each file's new content is written
// into a pending file beside it and flushed; then a record names what is being replaced and the
// pending files are renamed over their files, so that every file is at any moment wholly old or
// wholly new. A run that finds a record finishes the renames; pending files without a record are
// removed. A commit keeps its record until the target is written (or given back its bytes).
//
// The engine decides; it prints nothing. What went wrong comes back as a WriteFailure, which
// SayWrite (steps/writing.h) turns into words.

#include <array>
#include <cstdint>
#include <functional>
#include <limits>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <system_error>
#include <vector>

#include "patcher/files/open.h"
#include "patcher/files/patch_plan.h"
#include "patcher/files/target.h"
#include "platform/file_stream.h"
#include "platform/files.h"

namespace patcher {

// One file that a command gives new content: the target's bytes at Address, or the first Size
// bytes of Origin.
struct NewContent {
  std::string File;
  std::int64_t Size = 0;
  std::int64_t Address = 0;
  std::string Origin;  // empty: from the target
  // For a commit's backup: the first SeenBytes of the target's bytes were read by the check with
  // this digest; another digest now means that another program wrote the target meanwhile.
  std::int64_t SeenBytes = 0;
  std::uint64_t SeenDigest = 0;
};

// The content of `file`: `size` bytes of the target at `address`, or of the start of `origin`.
NewContent FromTarget(std::string file, std::int64_t size, std::int64_t address);
NewContent FromFile(std::string file, std::int64_t size, std::string origin);

// Why a step stopped. Nothing has been changed by a failure before Replace; a failed rename
// leaves the record, so the next run finishes what was begun.
struct WriteFailure {
  enum class Kind { kNone, kOpen, kOriginTooShort, kSave, kTargetChanged, kRecord, kRename };
  Kind What = Kind::kNone;
  std::string File;
  std::error_code Reason;   // the system's, where there is one
  std::int64_t Size = 0;    // the file's size (an origin), or the bytes written so far
  std::int64_t Needed = 0;  // the bytes that the content needs
  std::int64_t Address = 0;
  bool SomewhereInTarget = false;  // kTargetChanged: the target changed, no place is known
  TargetRefusal Refused = TargetRefusal::kNone;  // kSave: the target refused a read

  explicit operator bool() const { return What != Kind::kNone; }
};

// What the record of a transaction says, so that a later run can tell whether it is its own.
struct RecordFacts {
  std::string Operation;  // "commit", "rebuild", "copy" or "restore"
  int Number = 0;         // the backup number that is written (or kSourceFiles)
  std::string Target;     // "file DEVICE:INDEX NAME", "disc DEVICE:INDEX NAME" or "process NAME"
  std::uint32_t Pid = 0;  // the process of a process target (0: a file target)
  std::vector<std::string> Sources;
};

// Where in the target the bytes of a file of the record came from (a restore's kept bytes), so
// that a later run puts them back where they were, whatever the patch says by then.
struct RecordPlace {
  std::int64_t Address = 0;
  std::int64_t Size = 0;
};

// The record line that names a target.
std::string TargetFact(const ResolvedTarget& target);

class WriteTransaction {
 public:
  WriteTransaction(std::string recordName, RecordFacts facts);
  ~WriteTransaction();  // an unfinished transaction before its renames removes its pending files
  WriteTransaction(const WriteTransaction&) = delete;
  WriteTransaction& operator=(const WriteTransaction&) = delete;

  // The file may be replaced: it can be had alone for writing, or, missing, be created (its
  // pending file shows it; nothing is created under its name). A file that must exist (a source)
  // must exist.
  WriteFailure VerifyWritable(const std::string& file, bool mustExist = false) const;
  // The origin of a content can be read and holds at least Size bytes.
  WriteFailure VerifyOrigin(const NewContent& content) const;
  // Writes the content into the file's pending file and pushes it to the device: the target's
  // bytes at the content's address, or the first Size bytes of its origin.
  WriteFailure Save(ResolvedTarget& target, const NewContent& content);
  WriteFailure SaveCopy(const NewContent& content);
  // Writes the record, renames every pending file over its file and flushes the folders.
  WriteFailure Replace();
  // Removes the pending files that are left (nothing was replaced).
  void Abandon();
  // Removes the record: what it describes is complete. False when it could not be removed.
  bool Complete();
  // The same, with the reason why the record stays.
  platform::Result<void> RemoveRecord();

  const std::string& RecordName() const { return recordName_; }

 private:
  // Reads one piece of the content at `offset` into `buffer`: the target's refusal (kNone when
  // the piece was read), or the error of a file that failed.
  using PieceRead = TargetTransfer;
  using PieceReader =
      std::function<PieceRead(void* buffer, std::int64_t offset, std::int64_t count)>;
  WriteFailure SaveFrom(const NewContent& content, const std::string& from,
                        const PieceReader& read);

  std::string recordName_;
  RecordFacts facts_;
  std::vector<std::string> files_;   // saved, in order; their pending files exist
  std::vector<RecordPlace> places_;  // for each file, where its bytes lie in the target
  bool replacing_ = false;
};

// How a record names a file: its folder's full path (symbolic links resolved) and its own name,
// as the renames name it (a backup that is a symbolic link is named as the link).
std::string RecordedPath(const std::string& file);
// How earlier versions named it: the file's own full path (on POSIX a symbolic link resolved).
std::string OlderRecordedPath(const std::string& file);

// The text of a record and back. A record that does not parse (an older run's) yields nullopt.
// `places` is empty or has one entry for each file.
std::string RecordText(const RecordFacts& facts, const std::vector<std::string>& files,
                       const std::vector<RecordPlace>& places = {});
struct ParsedRecord {
  RecordFacts Facts;
  std::vector<std::string> Files;   // the files whose pending files it renames
  std::vector<RecordPlace> Places;  // where each file's bytes lie in the target, when it says
  // For each file, what it was just before the renames began; empty in a record of an older run.
  struct FoundFile {
    bool Said = true;  // false: its token could not be had, so nothing is compared
    std::optional<platform::FileChangeToken> Token;  // nullopt: the file did not exist
  };
  std::vector<FoundFile> Found;
  bool Known = false;  // false: an older record that names nothing
};
ParsedRecord ReadRecord(const std::string& name);

// Renames the pending files of `files` that exist over their files and flushes the folders;
// false when one could not be renamed.
bool FinishRenames(const std::vector<std::string>& files);

// Whether the file of record.Files[index] is still as it was when the renames began: the same
// change token, or still missing. True where the record does not say (an older run's).
bool UnchangedSinceRecord(const ParsedRecord& record, std::size_t index);

// What writing a file's bytes back into the target did.
struct WrittenBack {
  bool Changed = false;                          // some bytes differed and were written
  TargetRefusal Refused = TargetRefusal::kNone;  // the target refused a transfer: stopped there
};

// Writes the bytes of `file` that differ from the target's into the target at `place`, piece by
// piece; or the failure of a file (a file shorter than the place is a failed read; one that
// cannot be opened is named, for FailureReason) or of a file target.
platform::Result<WrittenBack> WriteBackDiffering(ResolvedTarget& target, const std::string& file,
                                                 RecordPlace place);
// The same from the start of an open file.
platform::Result<WrittenBack> WriteBackDiffering(ResolvedTarget& target, platform::FileStream& from,
                                                 RecordPlace place);

// What the target holds at a place that a stopped restore was writing, looked at before a
// roll-back writes anything there. The restore moved each byte from the kept one to backup N's,
// a write at a time (a write cut short moves a part of its piece), so every byte must be one of
// those two; any other byte means that the target was replaced or changed since.
struct PutBackCheck {
  enum class Holds {
    kKept,       // every byte is the kept one: nothing to write
    kMixed,      // every byte is the kept one or backup N's: the roll-back may write
    kForeign,    // the byte at `Address` is neither
    kShort,      // the file target holds `TargetSize` bytes, fewer than the place needs
    kKeptShort,  // the kept file holds fewer bytes than the place
  };
  Holds What = Holds::kKept;
  std::int64_t Address = 0;
  std::int64_t TargetSize = 0;
  TargetRefusal Refused = TargetRefusal::kNone;  // the target refused a read: nothing decided
};
// Compares the target at `place` with the kept file `kept` and with `backup` (a backup that is
// missing or shorter than the place allows the kept bytes alone); or the failure of the kept
// file (named) or of a file target.
platform::Result<PutBackCheck> CheckPutBack(ResolvedTarget& target, const std::string& kept,
                                            const std::string& backup, RecordPlace place);

// Removes a file and flushes its folder; true when it is gone.
bool RemoveAndFlush(const std::string& name);

// Flushes the folders that hold the given files, each folder once.
void FlushFoldersOf(const std::vector<std::string>& names);

// The facts of a record of `operation` with backup `number`, on this target and these sources.
RecordFacts MakeRecordFacts(std::string operation, int number, const PatchPlan& plan,
                            const ResolvedTarget& target);

// Which command's record: one that replaces files (commit, rebuild, copy), or a restore, whose
// record stands beside the one of an interrupted commit that the restore undoes.
enum class RecordKind { kReplace, kRestore };

// What follows a backup's name in the names of its records (CompanionName): the plain one, and
// the one with a tag of this target.
std::array<std::string, 2> RecordSuffixes(const ResolvedTarget& target,
                                          RecordKind kind = RecordKind::kReplace);

// The names that a record of backup `number` may have, in the order they are taken: beside each
// source, then beside each source with a tag of this target (for when another target's records
// hold the first ones).
std::vector<std::string> RecordPlaces(const PatchPlan& plan, int number,
                                      const ResolvedTarget& target,
                                      RecordKind kind = RecordKind::kReplace);

// Where a transaction of this target with backup `number` keeps its record: the first place that
// is free or holds this target's own, so that a record of another target is never overwritten.
// nullopt when every one belongs to another target.
std::optional<std::string> RecordNameFor(const PatchPlan& plan, int number,
                                         const ResolvedTarget& target,
                                         RecordKind kind = RecordKind::kReplace);

// Whether a record is this target's: of the same file, or of the same process (its name and
// its id; another process of that name is another target).
bool RecordOfTarget(const ParsedRecord& record, const ResolvedTarget& target);
// Whether what a record describes depends on the patch alone, whatever target the run has: a
// copy between backups (or into the sources) only renames files that it saved complete.
bool TiedToPatchAlone(const ParsedRecord& record);
// The name of the process that a record of a process target names; nullopt for a file target's
// record (or one that names none).
std::optional<std::string> RecordedProcessName(const ParsedRecord& record);

// What interrupted commands left: their records, the files they name, what the target held.

// The records of `number` beside any source of the plan, each once.
std::vector<std::string> RecordsOf(const PatchPlan& plan, int number, const ResolvedTarget& target,
                                   RecordKind kind = RecordKind::kReplace);

// The files that a record renames, each spelt as the plan spells it where it is one of the plan's
// backups (records of earlier versions named a backup that is a symbolic link by the file it
// points to); an older record names none, so they are the plan's backups.
std::vector<std::string> FilesOf(const ParsedRecord& record, const PatchPlan& plan, int number);

// Whether a pending file of any of the files exists.
bool AnyPending(const std::vector<std::string>& files);

// Whether backup N of every source is a regular file.
bool BackupComplete(const PatchPlan& plan, int number);

// One file's bytes as they lay in the target before an interrupted command wrote there.
struct EarlierPiece {
  std::string File;
  std::int64_t Address = 0;
  std::int64_t Size = std::numeric_limits<std::int64_t>::max();  // at most the file's size
};

// What the target held before an interrupted command that wrote it, as its record and files
// tell; several pieces where its record names several files.
using EarlierContent = std::vector<EarlierPiece>;

// Lays the bytes of the content at `address` over `data`; whether any byte was read. A file
// that cannot be read gives none (the data is then judged without them).
bool LayEarlierBytes(const EarlierContent& content, std::int64_t address,
                     std::span<unsigned char> data);

}  // namespace patcher
