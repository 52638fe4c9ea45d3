#pragma once
// Every file that the patcher opens, one way for each purpose (with the access and the share mode
// that the purpose needs), the words of a failed open, the pieces in which bytes move, and the
// locks that keep other runs off the run's files.

#include <algorithm>
#include <array>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <system_error>
#include <utility>
#include <vector>

#include "platform/file_lock.h"
#include "platform/file_stream.h"
#include "platform/files.h"
#include "platform/result.h"
#include "platform/text_file.h"

namespace patcher {

using OpenedStream = platform::Result<std::unique_ptr<platform::FileStream>>;

// A source, read by the check pass while others may not change it.
OpenedStream OpenSourceToCompare(const std::string& name);
// A source, overwritten with the target's bytes by a rebuild or a copy into the sources.
OpenedStream OpenSourceToRebuild(const std::string& name);
// A backup that a restore puts back; others may not change it meanwhile.
OpenedStream OpenBackupToRestore(const std::string& name);
// A backup read to be compared or copied, or to put back what a failed commit wrote.
OpenedStream OpenBackupToRead(const std::string& name);
// An existing backup, had alone for writing: the proof that a commit or a copy may replace it.
OpenedStream OpenBackupToReplace(const std::string& name);
// The pending file of a backup that does not exist yet, had alone for writing and created when
// missing (an existing one keeps its bytes): the proof that the backup's folder takes a new file.
OpenedStream OpenPendingToProbe(const std::string& name);
// An existing backup that a copy writes into; others may read it, not write it.
OpenedStream OpenCopyDestination(const std::string& name);
// A file that a commit writes anew (a pending backup, the interrupted-commit record), emptied
// and had alone.
OpenedStream CreateCommitFile(const std::string& name);
// A file target: read only, or read and written while others may not write it.
OpenedStream OpenTargetToRead(const std::string& name);
OpenedStream OpenTargetToWrite(const std::string& name);
// A patch data file, read line by line while others may not change it.
platform::Result<std::unique_ptr<platform::TextFileReader>> OpenPatchData(const std::string& name);

// A failed open inside an operation, with `name` as the failure's context: FailureReason names
// the file that could not be opened.
OpenedStream NamedOnFailure(OpenedStream opened, const std::string& name);

// What a failure inside an operation was, for standard error: the system's reason (exhausted
// memory in its own words), after the file that could not be opened where the failure was an
// open (`unopened`).
std::string FailureReason(std::error_code error, const std::string& unopened = {});
template <typename T>
std::string FailureReason(const platform::Result<T>& failed) {
  return FailureReason(failed.Error(), failed.Context());
}

// A failure inside an operation as a report hears it: the system's error and, where it was an
// open, the file that could not be opened. A front words it with FailureReason.
struct FailureCause {
  std::error_code Error;
  std::string Unopened;
  friend bool operator==(const FailureCause&, const FailureCause&) = default;
};
template <typename T>
FailureCause CauseOf(const platform::Result<T>& failed) {
  return {failed.Error(), failed.Context()};
}
inline std::string FailureReason(const FailureCause& cause) {
  return FailureReason(cause.Error, cause.Unopened);
}

// What a file of a purpose must be, for the explanation of a refused one: "a source" must be
// "a regular file".
struct FileRole {
  std::string_view Role;
  std::string_view Wanted;
  bool BlockDevice = false;  // whether a block device is one
};
inline constexpr FileRole kSourceRole{"a source", "a regular file"};
inline constexpr FileRole kBackupRole{"a backup", "a regular file"};
inline constexpr FileRole kPatchDataRole{"a patch data file", "a regular file"};
inline constexpr FileRole kTargetRole{"a file target", "a regular file or a block device", true};

// Why `name` could not be opened, as one line of explanation: what it is instead of what its role
// wants, or the system's reason.
std::string OpenFailureLine(const std::string& name, std::error_code error, const FileRole& role);

// What the run accepts as its input files, and how a refusal is explained on standard error.
// Sources, backups and patch data files are regular files; a file target may also be a block
// device (a whole disk or a partition). Anything else could block a read or is no file at all.
// The name with control bytes written as \xNN, so that an explanation shows every byte.
std::string PrintableName(std::string_view name);

// The form in which two names of one file compare equal: the short full path. "" where the system
// cannot give one: that key never matches, so the file id alone decides then.
std::string ComparablePath(const std::string& name);

// The current folder, printable, for an explanation; "" where the system cannot name it: the
// explanation then goes without the folder rather than the run failing over a hint.
std::string CurrentFolderName();

// The system's reason for a failed open, in the words a user acts on: a file held by another
// program (a sharing violation, a lock) is "in use by another program".
std::string ErrorWords(std::error_code error);

// "a FIFO", "a character device", ...: what the user gave instead of a file.
std::string_view FileTypeWords(platform::FileType type);

// Why `name` was refused, as one line of explanation: it is a `type`, and `role` must be `wanted`
// ("a source", "a regular file").
std::string WrongTypeLine(std::string_view name, platform::FileType type, std::string_view role,
                          std::string_view wanted);

// Memory blocks for moving bytes: every transfer goes through pieces of at most kChunkBytes, so
// the memory a run needs does not grow with the size of a source.
using Buffer = std::unique_ptr<char[]>;

// The largest piece that one step of a transfer moves.
inline constexpr std::int64_t kChunkBytes = std::int64_t{256} << 10;

// An uninitialised block for the pieces of a transfer of `size` bytes (never more than
// kChunkBytes), or not_enough_memory.
platform::Result<Buffer> AllocateChunkBuffer(std::int64_t size);

// `N` such blocks, for the pieces that a comparison reads side by side.
template <std::size_t N>
platform::Result<std::array<Buffer, N>> AllocateChunkBuffers(std::int64_t size) {
  std::array<Buffer, N> blocks;
  for (Buffer& block : blocks) {
    platform::Result<Buffer> allocated = AllocateChunkBuffer(size);
    if (!allocated) return allocated.Error();
    block = std::move(*allocated);
  }
  return blocks;
}

// Reads the next `count` bytes of `file` into `block`: true (go on, for TryEachChunk), or the
// file's failure.
platform::Result<bool> ReadPiece(platform::FileStream& file, Buffer& block, std::int64_t count);

// A fingerprint of bytes, continued piece by piece from `digest` (0 to begin): a few bytes changed
// anywhere change it. Not for secrets; fast enough to follow every transfer.
std::uint64_t ContinueDigest(std::uint64_t digest, const void* bytes, std::int64_t count);

// The same kind of fingerprint, several times faster: eight words of each 64-byte block are
// mixed side by side. Continued piece by piece it equals one call over the whole only where the
// pieces before the last hold whole blocks (every piece of kChunkBytes does). For bytes that a
// run compares with what it read before; ContinueDigest stays for what names on disk keep.
std::uint64_t ContinueBlockDigest(std::uint64_t digest, const void* bytes, std::int64_t count);

// Calls step(offset, count) for the consecutive pieces of [0, size), each at most kChunkBytes;
// stops early when step returns false. Returns whether every piece was stepped through.
template <typename Step>
bool ForEachChunk(std::int64_t size, Step&& step) {
  for (std::int64_t offset = 0; offset < size; offset += kChunkBytes) {
    if (!step(offset, std::min(kChunkBytes, size - offset))) return false;
  }
  return true;
}

// The same for a step that can fail: step returns whether to go on, or its failure, which stops
// the pieces and is handed on.
template <typename Step>
platform::Result<bool> TryEachChunk(std::int64_t size, Step&& step) {
  for (std::int64_t offset = 0; offset < size; offset += kChunkBytes) {
    const platform::Result<bool> more = step(offset, std::min(kChunkBytes, size - offset));
    if (!more || !*more) return more;
  }
  return true;
}

// The same for the pieces of a write into a target whose units are written whole (a disc's
// sectors, `unit` data bytes each; 1 for a file or a process): the first piece lands at `start`,
// and every piece but the last ends where a unit ends, so that no unit is written by two pieces
// and a run stopped between them leaves each unit wholly old or wholly new.
template <typename Step>
platform::Result<bool> TryEachUnitChunk(std::int64_t start, std::int64_t unit, std::int64_t size,
                                        Step&& step) {
  for (std::int64_t offset = 0; offset < size;) {
    std::int64_t end = std::min(offset + kChunkBytes, size);
    if (unit > 1 && end < size) {
      const std::int64_t unitEnd = (start + end) / unit * unit - start;
      if (unitEnd > offset) end = unitEnd;
    }
    const platform::Result<bool> more = step(offset, end - offset);
    if (!more || !*more) return more;
    offset = end;
  }
  return true;
}

// A run keeps every other run off its files from start-up to its end: it locks each source of
// both patches (a source's lock stands for its backups and the commit's pending files beside
// them) and a file target. A second run on any of them ends at once and touches nothing, so it
// never takes another run's pending backups for the leftovers of an interrupted commit. The
// system drops the locks with the process, however it ends.

enum class LockOutcome {
  Taken,        // the file is locked now
  AlreadyHeld,  // this run holds it by another name (or the same)
  InUse,        // another run holds it
  NotLockable,  // the file cannot be locked (missing, another kind, ...): the run's own opens
                // of it report what is wrong
};

class RunLocks {
 public:
  struct Attempt {
    LockOutcome Outcome;
    std::error_code Error;  // why the file is not lockable
  };
  // Locks the file under the name unless this run holds it already.
  Attempt Lock(const std::string& name);
  // Locks a file that a rename is about to put under `name` (its pending file): from the rename
  // on the lock stands for `name`, so no other run ever finds the new file there unlocked.
  Attempt LockAhead(const std::string& pending, const std::string& name);
  // Lets go of each file that is no longer under the name it was locked by: one that this run
  // has replaced, or that was removed. Under Windows a lock names the file's identity, which the
  // file system may give to a new file once the old one is gone; kept, it would refuse an
  // unrelated run on that new file.
  void ReleaseReplaced();
  // Lets go of every file: a run that has finished with them keeps no other run off.
  void ReleaseAll() { held_.clear(); }

 private:
  struct Held {
    std::string Name;
    std::unique_ptr<platform::FileLock> Lock;
  };
  std::vector<Held> held_;
};

}  // namespace patcher
