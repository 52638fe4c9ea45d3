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

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <system_error>
#include <vector>

#include "patcher/files/open.h"
#include "patcher/files/patch_plan.h"
#include "patcher/files/target.h"
#include "platform/file_stream.h"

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

  // The file may be replaced: it can be had alone for writing (a file that this creates goes
  // again at once). A file that must exist (a source) must exist.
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

// How a record names a file: its full path; for a file that the renames are yet to create, where
// the system gives none (POSIX), its folder's canonical path and its own name.
std::string RecordedPath(const std::string& file);

// The text of a record and back. A record that does not parse (an older run's) yields nullopt.
// `places` is empty or has one entry for each file.
std::string RecordText(const RecordFacts& facts, const std::vector<std::string>& files,
                       const std::vector<RecordPlace>& places = {});
struct ParsedRecord {
  RecordFacts Facts;
  std::vector<std::string> Files;   // the files whose pending files it renames
  std::vector<RecordPlace> Places;  // where each file's bytes lie in the target, when it says
  bool Known = false;               // false: an older record that names nothing
};
ParsedRecord ReadRecord(const std::string& name);

// Renames the pending files of `files` that exist over their files and flushes the folders;
// false when one could not be renamed.
bool FinishRenames(const std::vector<std::string>& files);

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

}  // namespace patcher
