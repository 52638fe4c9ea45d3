#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>

#include "platform/file_name_rules.h"
#include "platform/file_stream.h"
#include "platform/posix/file_id.h"
#include "platform/posix/share_lock.h"
#include "platform/result.h"

namespace platform {

namespace {

constexpr std::int64_t kMaxTransfer = 1 << 30;  // bytes per system call

int Descriptor(std::intptr_t handle) {
  return static_cast<int>(handle);
}

bool KindAllowed(const struct stat& info, FileKinds kinds) {
  if (S_ISREG(info.st_mode)) return true;
  return kinds == FileKinds::RegularOrBlockDevice && S_ISBLK(info.st_mode);
}

bool ClearNonBlocking(int fd) {
  const int status = ::fcntl(fd, F_GETFL);
  return status != -1 && ::fcntl(fd, F_SETFL, status & ~O_NONBLOCK) == 0;
}

// Why an open descriptor is no file that the open accepts; empty when it is one.
std::error_code KindError(int fd, FileKinds kinds) {
  struct stat info;
  if (::fstat(fd, &info) != 0) return ErrnoError(errno);
  if (S_ISDIR(info.st_mode)) return std::make_error_code(std::errc::is_a_directory);
  if (!KindAllowed(info, kinds)) return std::make_error_code(std::errc::wrong_protocol_type);
  if (!ClearNonBlocking(fd)) return ErrnoError(errno);
  return {};
}

// Opens without waiting (a FIFO would wait for a writer), checks the kind, and only then lets the
// descriptor block again as a file's does.
Result<int> OpenChecked(const std::string& name, int flags, FileKinds kinds) {
  if (name.empty()) return std::make_error_code(std::errc::no_such_file_or_directory);
  // c_str() would cut a name at its NUL
  if (!PosixNameUsable(name)) return std::make_error_code(std::errc::invalid_argument);
  const int fd = ::open(name.c_str(), flags | O_NONBLOCK, 0666);
  if (fd < 0) return ErrnoError(errno);
  const std::error_code error = KindError(fd, kinds);
  if (!error) return fd;
  ::close(fd);
  return error;
}

}  // namespace

Result<std::unique_ptr<FileStream>> FileStream::Open(const std::string& name, FileAccess access,
                                                     FileShare share, FileDisposition disposition,
                                                     FileKinds kinds) {
  int flags = O_CLOEXEC | (access == FileAccess::ReadWrite ? O_RDWR : O_RDONLY);
  if (disposition != FileDisposition::OpenExisting) flags |= O_CREAT;
  Result<int> fd = OpenChecked(name, flags, kinds);
  if (!fd) return fd.Error();
  std::unique_ptr<FileStream> stream(new FileStream(*fd));
  if (const std::error_code error = TakeShareLock(*fd, access, share)) return error;
  // Emptied only once the lock is held, so a file in use elsewhere is never cut.
  if (disposition == FileDisposition::CreateAlways && ::ftruncate(*fd, 0) != 0) {
    return ErrnoError(errno);
  }
  return stream;
}

FileStream::~FileStream() {
  ::close(Descriptor(handle_));
}

Result<std::int64_t> FileStream::Size() {
  const int fd = Descriptor(handle_);
  struct stat info;
  if (::fstat(fd, &info) != 0) return ErrnoError(errno);
  if (!S_ISBLK(info.st_mode)) return static_cast<std::int64_t>(info.st_size);
  // A disk's status has no size; its end is where a seek to the end lands.
  const off_t position = ::lseek(fd, 0, SEEK_CUR);
  const off_t end = position < 0 ? -1 : ::lseek(fd, 0, SEEK_END);
  if (end < 0 || ::lseek(fd, position, SEEK_SET) < 0) return ErrnoError(errno);
  return static_cast<std::int64_t>(end);
}

Result<void> FileStream::Seek(std::int64_t position) {
  if (position < 0) return std::make_error_code(std::errc::invalid_argument);
  if (::lseek(Descriptor(handle_), static_cast<off_t>(position), SEEK_SET) < 0) {
    return ErrnoError(errno);
  }
  return {};
}

Result<std::int64_t> FileStream::Position() {
  const off_t position = ::lseek(Descriptor(handle_), 0, SEEK_CUR);
  if (position < 0) return ErrnoError(errno);
  return static_cast<std::int64_t>(position);
}

Result<std::int64_t> FileStream::ReadSome(void* buffer, std::int64_t count) {
  auto* bytes = static_cast<char*>(buffer);
  std::int64_t done = 0;
  while (done < count) {
    const auto chunk = static_cast<std::size_t>(std::min(count - done, kMaxTransfer));
    const ssize_t got = ::read(Descriptor(handle_), bytes + done, chunk);
    if (got < 0) {
      if (errno == EINTR) continue;
      return ErrnoError(errno);
    }
    if (got == 0) break;
    done += got;
  }
  return done;
}

Result<void> FileStream::WriteExact(const void* buffer, std::int64_t count) {
  const auto* bytes = static_cast<const char*>(buffer);
  std::int64_t done = 0;
  while (done < count) {
    const auto chunk = static_cast<std::size_t>(std::min(count - done, kMaxTransfer));
    const ssize_t written = ::write(Descriptor(handle_), bytes + done, chunk);
    if (written < 0) {
      if (errno == EINTR) continue;
      return ErrnoError(errno);
    }
    if (written == 0) return std::make_error_code(std::errc::io_error);
    done += written;
  }
  return {};
}

Result<void> FileStream::Truncate() {
  Result<std::int64_t> position = Position();
  if (!position) return position.Error();
  if (::ftruncate(Descriptor(handle_), static_cast<off_t>(*position)) != 0) {
    return ErrnoError(errno);
  }
  return {};
}

Result<void> FileStream::FlushToDisk() {
  if (::fsync(Descriptor(handle_)) != 0) return ErrnoError(errno);
  return {};
}

Result<FileId> FileStream::Id() {
  struct stat info;
  if (::fstat(Descriptor(handle_), &info) != 0) return ErrnoError(errno);
  return IdOfStatus(info);
}

}  // namespace platform
