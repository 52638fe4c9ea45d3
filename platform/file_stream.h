#pragma once
// Binary file streams with the open and share modes that the programs ask for.

#include <cstdint>
#include <memory>
#include <string>
#include <system_error>

#include "platform/files.h"
#include "platform/result.h"

namespace platform {

enum class FileAccess { Read, ReadWrite };

// What other openers may do meanwhile. On POSIX this is an advisory lock on the whole file:
// DenyWrite takes a read lock, Exclusive a write lock; a lock that cannot be had fails the open.
enum class FileShare { DenyNone, DenyWrite, Exclusive };

enum class FileDisposition {
  OpenExisting,  // the file must exist
  CreateAlways,  // a missing file is created, an existing one is emptied
  OpenAlways,    // a missing file is created, an existing one keeps its contents
};

// Which kinds of file an open accepts. Anything else (a FIFO, a socket, a character device, a
// directory) is refused before a byte is read, and the open itself never waits for a writer or
// reader at the other end.
enum class FileKinds {
  Regular,               // sources, backups, patch data files
  RegularOrBlockDevice,  // a file target: also a whole disk or a partition
};

class FileStream {
 public:
  // Opens a file, or says why it cannot: among others no_such_file_or_directory,
  // permission_denied, is_a_directory, device_or_resource_busy (another opener's share mode
  // refuses this one), filename_too_long, invalid_argument (a name that file names cannot hold)
  // and wrong_protocol_type (a kind of file that `kinds` does not allow).
  static Result<std::unique_ptr<FileStream>> Open(const std::string& name, FileAccess access,
                                                  FileShare share, FileDisposition disposition,
                                                  FileKinds kinds = FileKinds::Regular);
  ~FileStream();
  FileStream(const FileStream&) = delete;
  FileStream& operator=(const FileStream&) = delete;

  // Each of these says whether it succeeded, and why not where it failed.
  [[nodiscard]] Result<std::int64_t> Size();
  [[nodiscard]] Result<void> Seek(std::int64_t position);  // from the start of the file
  [[nodiscard]] Result<std::int64_t> Position();
  // Reads up to `count` bytes at the current position; the number read (0 at the end).
  [[nodiscard]] Result<std::int64_t> ReadSome(void* buffer, std::int64_t count);
  // Reads exactly `count` bytes; a file that ends before fails with io_error.
  [[nodiscard]] Result<void> ReadExact(void* buffer, std::int64_t count);
  // Writes exactly `count` bytes; a write that moves nothing fails with io_error.
  [[nodiscard]] Result<void> WriteExact(const void* buffer, std::int64_t count);
  // Cuts the file at the current position.
  [[nodiscard]] Result<void> Truncate();
  // Pushes written bytes down to the device (fsync / FlushFileBuffers).
  [[nodiscard]] Result<void> FlushToDisk();
  // The identity of the open file, which no rename or new file under its name changes.
  [[nodiscard]] Result<FileId> Id();

 private:
  explicit FileStream(std::intptr_t handle) : handle_(handle) {}
  std::intptr_t handle_;  // file descriptor or HANDLE
};

}  // namespace platform
