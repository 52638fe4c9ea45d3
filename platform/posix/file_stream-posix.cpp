#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>

#include "platform/file_name_rules.h"
#include "platform/file_stream.h"
#include "platform/posix/share_lock.h"

namespace platform {

namespace {

constexpr std::int64_t kMaxTransfer = 1 << 30;  // bytes per system call

[[noreturn]] void ThrowErrno(const char* what) {
  throw std::system_error(errno, std::generic_category(), what);
}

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

// Opens without waiting (a FIFO would wait for a writer), checks the kind, and only then lets the
// descriptor block again as a file's does. -1 with `error` set on failure.
int OpenChecked(const std::string& name, int flags, FileKinds kinds, std::error_code& error) {
  if (name.empty() || !PosixNameUsable(name)) {  // c_str() would cut a name at its NUL
    error = std::error_code(name.empty() ? ENOENT : EINVAL, std::generic_category());
    return -1;
  }
  const int fd = ::open(name.c_str(), flags | O_NONBLOCK, 0666);
  if (fd < 0) {
    error = std::error_code(errno, std::generic_category());
    return -1;
  }
  struct stat info;
  if (::fstat(fd, &info) != 0) {
    error = std::error_code(errno, std::generic_category());
  } else if (S_ISDIR(info.st_mode)) {
    error = std::error_code(EISDIR, std::generic_category());
  } else if (!KindAllowed(info, kinds)) {
    error = std::make_error_code(std::errc::wrong_protocol_type);
  } else if (!ClearNonBlocking(fd)) {
    error = std::error_code(errno, std::generic_category());
  } else {
    return fd;
  }
  ::close(fd);
  return -1;
}

}  // namespace

std::unique_ptr<FileStream> FileStream::Open(const std::string& name, FileAccess access,
                                             FileShare share, FileDisposition disposition,
                                             std::error_code& error, FileKinds kinds) {
  error.clear();
  int flags = O_CLOEXEC | (access == FileAccess::ReadWrite ? O_RDWR : O_RDONLY);
  if (disposition != FileDisposition::OpenExisting) flags |= O_CREAT;
  const int fd = OpenChecked(name, flags, kinds, error);
  if (fd < 0) return nullptr;
  if (!TakeShareLock(fd, access, share)) {
    error = std::error_code(errno, std::generic_category());
    ::close(fd);
    return nullptr;
  }
  // Emptied only once the lock is held, so a file in use elsewhere is never cut.
  if (disposition == FileDisposition::CreateAlways && ::ftruncate(fd, 0) != 0) {
    error = std::error_code(errno, std::generic_category());
    ::close(fd);
    return nullptr;
  }
  return std::unique_ptr<FileStream>(new FileStream(fd));
}

FileStream::~FileStream() {
  ::close(Descriptor(handle_));
}

std::int64_t FileStream::Size() {
  const int fd = Descriptor(handle_);
  struct stat info;
  if (::fstat(fd, &info) != 0) ThrowErrno("size of file");
  if (!S_ISBLK(info.st_mode)) return static_cast<std::int64_t>(info.st_size);
  // A disk's status has no size; its end is where a seek to the end lands.
  const off_t position = ::lseek(fd, 0, SEEK_CUR);
  const off_t end = position < 0 ? -1 : ::lseek(fd, 0, SEEK_END);
  if (end < 0 || ::lseek(fd, position, SEEK_SET) < 0) ThrowErrno("size of device");
  return static_cast<std::int64_t>(end);
}

void FileStream::Seek(std::int64_t position) {
  if (position < 0) throw std::system_error(EINVAL, std::generic_category(), "negative position");
  if (::lseek(Descriptor(handle_), static_cast<off_t>(position), SEEK_SET) < 0) {
    ThrowErrno("seek in file");
  }
}

std::int64_t FileStream::Position() {
  const off_t position = ::lseek(Descriptor(handle_), 0, SEEK_CUR);
  if (position < 0) ThrowErrno("position in file");
  return static_cast<std::int64_t>(position);
}

std::int64_t FileStream::ReadSome(void* buffer, std::int64_t count) {
  auto* bytes = static_cast<char*>(buffer);
  std::int64_t done = 0;
  while (done < count) {
    const auto chunk = static_cast<std::size_t>(std::min(count - done, kMaxTransfer));
    const ssize_t got = ::read(Descriptor(handle_), bytes + done, chunk);
    if (got < 0) {
      if (errno == EINTR) continue;
      ThrowErrno("read from file");
    }
    if (got == 0) break;
    done += got;
  }
  return done;
}

void FileStream::ReadExact(void* buffer, std::int64_t count) {
  if (ReadSome(buffer, count) != count) {
    throw std::system_error(std::make_error_code(std::errc::io_error), "read past end of file");
  }
}

void FileStream::WriteExact(const void* buffer, std::int64_t count) {
  const auto* bytes = static_cast<const char*>(buffer);
  std::int64_t done = 0;
  while (done < count) {
    const auto chunk = static_cast<std::size_t>(std::min(count - done, kMaxTransfer));
    const ssize_t written = ::write(Descriptor(handle_), bytes + done, chunk);
    if (written < 0) {
      if (errno == EINTR) continue;
      ThrowErrno("write to file");
    }
    if (written == 0) {
      throw std::system_error(std::make_error_code(std::errc::io_error), "short write");
    }
    done += written;
  }
}

void FileStream::Truncate() {
  if (::ftruncate(Descriptor(handle_), static_cast<off_t>(Position())) != 0) {
    ThrowErrno("truncate file");
  }
}

void FileStream::FlushToDisk() {
  if (::fsync(Descriptor(handle_)) != 0) ThrowErrno("flush file to disk");
}

}  // namespace platform
