/*
 * Opens the files of a run with the access, sharing and disposition that each use needs, and turns
 * failures to open or transfer them into printable text. An open yields a stream or an error code;
 * NamedOnFailure can join the file's name to that error, and FailureReason and OpenFailureLine put
 * error and name into words, with names passed through PrintableName. Beside these stand digests
 * that are carried from one piece of data to the next, and a bounded buffer for such pieces.
 * RunLocks is the part that keeps state: the locks a run holds, told apart by file identity and
 * not by name.
 */
#include "patcher/files/open.h"

#include <algorithm>
#include <cstddef>
#include <cstdio>
#include <cstring>
#include <new>
#include <system_error>
#include <utility>

#include "patcher/files/patch_plan.h"
#include "platform/files.h"

namespace patcher {

namespace {

using platform::FileAccess;
using platform::FileDisposition;
using platform::FileKinds;
using platform::FileShare;
using platform::FileStream;

// Whether the name denotes a kind of file that the role takes (a missing file is no other kind).
bool KindFits(platform::FileType type, const FileRole& role) {
  using platform::FileType;
  return type == FileType::Regular || type == FileType::Missing ||
         (type == FileType::BlockDevice && role.BlockDevice);
}

std::string CannotOpen(const std::string& name) {
  std::string text(1, '"');  // appended piece by piece: GCC 12 warns wrongly of "\"" + string
  text += PrintableName(name);
  text += "\" cannot be opened";
  return text;
}

// The system's words for a failure inside an operation.
std::string SystemReason(std::error_code error) {
  // The system's words come first here because the reason ends a longer phrase; ErrorWords puts
  // them the other way round.
  if (error == std::errc::device_or_resource_busy) {
    return error.message() + " (in use by another program)";
  }
  return error.message();
}

}  // namespace

OpenedStream OpenSourceToCompare(const std::string& name) {
  return FileStream::Open(name, FileAccess::Read, FileShare::DenyWrite,
                          FileDisposition::OpenExisting);
}

OpenedStream OpenSourceToRebuild(const std::string& name) {
  return FileStream::Open(name, FileAccess::ReadWrite, FileShare::DenyNone,
                          FileDisposition::OpenExisting);
}

OpenedStream OpenBackupToRestore(const std::string& name) {
  return FileStream::Open(name, FileAccess::Read, FileShare::DenyWrite,
                          FileDisposition::OpenExisting);
}

OpenedStream OpenBackupToRead(const std::string& name) {
  return FileStream::Open(name, FileAccess::Read, FileShare::DenyNone,
                          FileDisposition::OpenExisting);
}

OpenedStream OpenBackupToReplace(const std::string& name) {
  return FileStream::Open(name, FileAccess::ReadWrite, FileShare::Exclusive,
                          FileDisposition::OpenExisting);
}

// OpenAlways makes a missing file and keeps the bytes of an existing one, so a probe may leave a
// new empty file behind.
OpenedStream OpenPendingToProbe(const std::string& name) {
  return FileStream::Open(name, FileAccess::ReadWrite, FileShare::Exclusive,
                          FileDisposition::OpenAlways);
}

OpenedStream OpenCopyDestination(const std::string& name) {
  return FileStream::Open(name, FileAccess::ReadWrite, FileShare::DenyWrite,
                          FileDisposition::OpenExisting);
}

OpenedStream CreateCommitFile(const std::string& name) {
  return FileStream::Open(name, FileAccess::ReadWrite, FileShare::Exclusive,
                          FileDisposition::CreateAlways);
}

// The two target opens also take a block device, which the other opens here do not ask for.
OpenedStream OpenTargetToRead(const std::string& name) {
  return FileStream::Open(name, FileAccess::Read, FileShare::DenyNone,
                          FileDisposition::OpenExisting, FileKinds::RegularOrBlockDevice);
}

OpenedStream OpenTargetToWrite(const std::string& name) {
  return FileStream::Open(name, FileAccess::ReadWrite, FileShare::DenyWrite,
                          FileDisposition::OpenExisting, FileKinds::RegularOrBlockDevice);
}

platform::Result<std::unique_ptr<platform::TextFileReader>> OpenPatchData(const std::string& name) {
  return platform::TextFileReader::Open(name);
}

OpenedStream NamedOnFailure(OpenedStream opened, const std::string& name) {
  if (!opened) return {opened.Error(), name};
  return opened;
}

// With a name in `unopened`, the text is that the file cannot be opened, followed by the reason;
// with an empty one, the reason stands alone.
std::string FailureReason(std::error_code error, const std::string& unopened) {
  if (!unopened.empty()) return CannotOpen(unopened) + ": " + SystemReason(error);
  // A memory block of the operation's own that could not be had.
  if (error == std::errc::not_enough_memory) return "not enough memory";
  return SystemReason(error);
}

// The type is looked up after the open has failed, and a wrong kind of file is told in place of
// the system's error. A missing file counts as fitting, so it gets the system's own words.
std::string OpenFailureLine(const std::string& name, std::error_code error, const FileRole& role) {
  const platform::FileType type = platform::TypeOf(name);
  if (!KindFits(type, role)) return WrongTypeLine(name, type, role.Role, role.Wanted);
  return CannotOpen(name) + ": " + ErrorWords(error);
}

std::string PrintableName(std::string_view name) {
  std::string printable;
  for (const char c : name) {
    // Where char is signed, a byte from 0x80 up would be negative and pass for a control code. As
    // unsigned it is kept, so UTF-8 names stay readable, while a tab becomes \x09.
    const auto code = static_cast<unsigned char>(c);
    if (code < 32 || code == 127) {
      // Four characters and the closing zero.
      char escaped[5];
      std::snprintf(escaped, sizeof escaped, "\\x%02X", code);
      printable += escaped;
    } else {
      printable += c;
    }
  }
  return printable;
}

std::string_view FileTypeWords(platform::FileType type) {
  using platform::FileType;
  switch (type) {
    case FileType::Missing:
      return "missing";
    case FileType::Regular:
      return "a regular file";
    case FileType::Directory:
      return "a directory";
    case FileType::BlockDevice:
      return "a block device";
    case FileType::CharacterDevice:
      return "a character device";
    case FileType::Fifo:
      return "a FIFO (named pipe)";
    case FileType::Socket:
      return "a socket";
    case FileType::Other:
      break;
  }
  return "not a file";
}

std::string WrongTypeLine(std::string_view name, platform::FileType type, std::string_view role,
                          std::string_view wanted) {
  std::string line(1, '"');  // appended piece by piece: GCC 12 warns wrongly of "\"" + string
  line += PrintableName(name);
  line += "\" is ";
  line += FileTypeWords(type);
  line += "; ";
  line += role;
  line += " must be ";
  line += wanted;
  line += ".";
  return line;
}

// Empty when either step fails, so two empty results do not show that two names lead to the same
// file.
std::string ComparablePath(const std::string& name) {
  const platform::Result<std::string> full = platform::FullPath(name);
  if (!full) return "";
  const platform::Result<std::string> shortPath = platform::ShortPath(*full);
  return shortPath ? *shortPath : "";
}

std::string CurrentFolderName() {
  const platform::Result<std::string> folder = platform::FullPath(".");
  return folder ? PrintableName(*folder) : "";
}

std::string ErrorWords(std::error_code error) {
  if (error == std::errc::device_or_resource_busy) {
    return "in use by another program (" + error.message() + ")";
  }
  return error.message();
}

// The caller passes the digest so far and gets the next one. How the data is cut matters: 16 bytes
// at once are two word steps, but 4 and then 12 are four byte steps, a word and four more bytes,
// which gives another digest. Every piece but the last must therefore be a multiple of 8 bytes
// long, or the cuts must be the same each time.
std::uint64_t ContinueDigest(std::uint64_t digest, const void* bytes, std::int64_t count) {
  constexpr std::uint64_t kPrime = 0x100000001b3ull;
  const auto* at = static_cast<const unsigned char*>(bytes);
  const auto length = static_cast<std::size_t>(count);
  std::size_t index = 0;
  for (; index + 8 <= length; index += 8) {
    std::uint64_t word;
    // Copied because the bytes may not be aligned for a 64-bit read. The word takes the machine's
    // byte order, and so does the digest.
    std::memcpy(&word, at + index, 8);
    digest = (digest ^ word) * kPrime;
    // A product carries changes only towards higher bits; the shift brings them back down to the
    // low ones.
    digest ^= digest >> 29;
  }
  for (; index < length; ++index) digest = (digest ^ at[index]) * kPrime;
  return digest;
}

namespace {

// `bits` must lie from 1 to 63, since a shift by 64 is undefined; the lanes below use 8 to 56.
std::uint64_t RotateLeft(std::uint64_t word, int bits) {
  return (word << bits) | (word >> (64 - bits));
}

}  // namespace

// Takes 64 bytes a step and leaves the rest to ContinueDigest: 100 bytes are one block, then four
// words and four single bytes. Its digests differ from ContinueDigest's once a block is full, so
// the two must not be compared, and pieces before the last must be multiples of 64 bytes.
std::uint64_t ContinueBlockDigest(std::uint64_t digest, const void* bytes, std::int64_t count) {
  constexpr std::uint64_t kPrime = 0x100000001b3ull;
  constexpr std::uint64_t kOdd = 0x9e3779b97f4a7c15ull;
  constexpr std::size_t kBlock = 64;
  const auto* at = static_cast<const unsigned char*>(bytes);
  const auto length = static_cast<std::size_t>(count);
  std::size_t index = 0;
  for (; index + kBlock <= length; index += kBlock) {
    std::uint64_t words[8];
    std::memcpy(words, at + index, kBlock);
    // Only the first word's product waits for the digest so far; the other seven are mixed
    // meanwhile. Each step is a bijection of the digest, so one changed word always shows.
    std::uint64_t others = 0;
    // The multiple of kOdd and the rotation both depend on the lane. With a plain XOR, two equal
    // words would cancel out and two swapped ones would go unnoticed.
    for (int lane = 1; lane < 8; ++lane) {
      others ^=
          RotateLeft((words[lane] ^ (kOdd * static_cast<std::uint64_t>(lane))) * kPrime, lane * 8);
    }
    digest = ((digest ^ words[0]) * kPrime) ^ others;
    digest ^= digest >> 29;
  }
  return ContinueDigest(digest, at + index, static_cast<std::int64_t>(length - index));
}

// The size is held between 1 and kChunkBytes, so a larger request gets a smaller block and the
// caller must work in pieces of at most kChunkBytes. The bytes are not initialised.
platform::Result<Buffer> AllocateChunkBuffer(std::int64_t size) {
  const auto bytes = static_cast<std::size_t>(std::clamp<std::int64_t>(size, 1, kChunkBytes));
  Buffer block(new (std::nothrow) char[bytes]);
  if (!block) return std::make_error_code(std::errc::not_enough_memory);
  return block;
}

// `count` must not exceed the size that the block was allocated with. The value is true whenever
// there is one; a failure is told by the error.
platform::Result<bool> ReadPiece(platform::FileStream& file, Buffer& block, std::int64_t count) {
  if (const platform::Result<void> read = file.ReadExact(block.get(), count); !read) {
    return read.Error();
  }
  return true;
}

RunLocks::Attempt RunLocks::Lock(const std::string& name) {
  return LockAhead(name, name);
}

// Locks the file now called `pending` but records it under `name`, which it is to bear later.
// ReleaseReplaced must not run before that rename: it would find another file or none under `name`
// and drop the lock.
RunLocks::Attempt RunLocks::LockAhead(const std::string& pending, const std::string& name) {
  const platform::Result<platform::FileId> id = platform::IdOf(pending);
  if (!id) return {LockOutcome::NotLockable, id.Error()};
  // Compared by identity, so a second name for a file already locked gives AlreadyHeld and adds no
  // entry.
  const bool held = std::any_of(held_.begin(), held_.end(),
                                [&](const Held& entry) { return entry.Lock->Id() == *id; });
  if (held) return {LockOutcome::AlreadyHeld, {}};
  platform::Result<std::unique_ptr<platform::FileLock>> lock = platform::FileLock::Take(pending);
  if (!lock) {
    // Only this error means that someone else holds the lock; any other means that the file cannot
    // be locked at all.
    const bool inUse = lock.Error() == std::errc::resource_unavailable_try_again;
    return {inUse ? LockOutcome::InUse : LockOutcome::NotLockable, lock.Error()};
  }
  held_.push_back({name, std::move(*lock)});
  return {LockOutcome::Taken, {}};
}

// Drops the locks whose recorded name now leads to a different file or to none, as after a rename
// over it.
void RunLocks::ReleaseReplaced() {
  std::erase_if(held_, [](const Held& entry) {
    const platform::Result<platform::FileId> now = platform::IdOf(entry.Name);
    // A lookup that fails for another reason proves nothing about the file, so its lock is kept.
    if (!now) return now.Error() == std::errc::no_such_file_or_directory;
    return *now != entry.Lock->Id();
  });
}

}  // namespace patcher
