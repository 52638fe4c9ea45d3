#pragma once
// The target's bytes, whatever kind of target the run resolved: a file on disk or the
// memory of another process. The steps read and write through this one type.

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <span>
#include <string>

#include "platform/file_stream.h"
#include "platform/process.h"
#include "platform/result.h"

namespace patcher {

// What the target held before an interrupted command wrote it, as that command's record and
// files tell: lays the earlier bytes it knows for the place at `address` over `data` (the
// present ones) and says whether it knew any.
using EarlierBytes = std::function<bool(std::int64_t address, std::span<unsigned char> data)>;

// The units that Mend made whole: all of them, those given back their bytes from before the
// cut-off write, and those whose bytes from before it were not at hand, which got the codes of
// the data they hold (perhaps part old, part new).
struct MendedUnits {
  std::int64_t Units = 0;
  std::int64_t GivenBack = 0;
  std::int64_t LeftMixed = 0;
};

class Target {
 public:
  virtual ~Target() = default;
  // Whether an address can name a place of this target at all: a file position is never
  // negative, a process address must fit in a host pointer. Nothing is reduced to another one.
  virtual bool Reaches(std::int64_t address) const = 0;
  // Transfer exactly `count` bytes at `address`, or say why not: the stream's error for a file,
  // the system's reason for a process call that failed or moved fewer bytes.
  virtual platform::Result<void> Read(std::int64_t address, void* buffer, std::int64_t count) = 0;
  virtual platform::Result<void> Write(std::int64_t address, const void* buffer,
                                       std::int64_t count) = 0;
  // The size of a file target (nullopt for a process, which has none), or why a file's size
  // cannot be read.
  virtual platform::Result<std::optional<std::int64_t>> Size() = 0;
  // Pushes written bytes down to the device; nothing to do for a process.
  virtual platform::Result<void> Flush() = 0;
  // The bytes of the units that the target writes whole (a disc's sectors hold 2048 data bytes
  // and their codes): a command's pieces end where units end. 1 for a file or a process.
  virtual std::int64_t UnitSize() const { return 1; }
  // Makes the units at a place whole again after an earlier run's write there was cut off (a
  // kill, a crash): a disc gives back to a sector written in part the bytes it held before that
  // write, where one of `earlier` knows them and the sector's stored codes confirm them, and
  // otherwise gives it the codes of its present data. A file or a process has no such units.
  virtual platform::Result<MendedUnits> Mend(std::int64_t address, std::int64_t count,
                                             std::span<const EarlierBytes> earlier) {
    static_cast<void>(address);
    static_cast<void>(count);
    static_cast<void>(earlier);
    return MendedUnits{};
  }
};

// A file target over its open stream.
std::unique_ptr<Target> MakeFileTarget(std::unique_ptr<platform::FileStream> stream);
// A process target over its open memory; nullptr (the process could not be opened) refuses
// every transfer.
std::unique_ptr<Target> MakeProcessTarget(std::unique_ptr<platform::ProcessMemory> memory);

// The target as the run resolved it: its cleaned name, the process or file, and its open bytes.
struct ResolvedTarget {
  std::string Name;       // the target argument, trimmed as its kind asks
  std::uint32_t Pid = 0;  // 0: a file target
  std::unique_ptr<Target> Bytes;
  bool Writable = false;  // a commit is refused before anything is touched when false
  // A disc image (--disc): the file that holds its sectors, which Name names or whose .cue it
  // names; empty for any other target.
  std::string ImageFile;

  bool IsFile() const { return Pid == 0; }
  bool IsDisc() const { return !ImageFile.empty(); }
};

// The only places that touch target bytes.
// Why the target refused a transfer.
enum class TargetRefusal { kNone, kOutOfRange, kReadFailed, kAccessDenied, kWriteFailed };

// Whether a transfer was refused.
constexpr bool Refused(TargetRefusal refusal) {
  return refusal != TargetRefusal::kNone;
}

// How a transfer of target bytes ended: kNone when they went through, or why the target refused
// them; a failure where a file target failed, with the system's reason for the operation that
// runs the transfer to explain.
using TargetTransfer = platform::Result<TargetRefusal>;

// Transfer `count` bytes at `address`. Nothing is printed.
TargetTransfer ReadFromTarget(ResolvedTarget& target, void* buffer, std::int64_t address,
                              std::int64_t count);
TargetTransfer WriteIntoTarget(ResolvedTarget& target, const void* buffer, std::int64_t address,
                               std::int64_t count);

// What a comparison with target bytes answers; nullopt when the target refused a read (the
// step's report has heard why), a failure where a file failed or memory ran out.
template <typename T>
using Answer = platform::Result<std::optional<T>>;

// The digest (ContinueBlockDigest) of the target's `size` bytes at `address`, or a file target's
// failure; the target's refusal, if any, in `refusal`.
platform::Result<std::uint64_t> TargetDigest(ResolvedTarget& target, std::int64_t address,
                                             std::int64_t size, TargetRefusal& refusal);

// Reads target bytes for a step that tells a refusal (`refused(refusal)`): true when they were
// read, false when the target refused them, or a file target's failure.
template <typename OnRefusal>
platform::Result<bool> ReadTargetPiece(const OnRefusal& refused, ResolvedTarget& target,
                                       void* buffer, std::int64_t address, std::int64_t count) {
  const TargetTransfer read = ReadFromTarget(target, buffer, address, count);
  if (!read) return read.Error();
  if (Refused(*read)) refused(*read);
  return !Refused(*read);
}

}  // namespace patcher
