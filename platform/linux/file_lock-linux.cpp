#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

#include "platform/file_lock.h"
#include "platform/file_name_rules.h"
#include "platform/posix/file_id.h"

namespace platform {

// A flock lock: it belongs to this open file description and is independent of the
// open-file-description record locks that the streams' share modes take, so it never refuses
// those. A descriptor open for reading suffices.
Result<std::unique_ptr<FileLock>> FileLock::Take(const std::string& name) {
  if (name.empty()) return std::make_error_code(std::errc::no_such_file_or_directory);
  if (!PosixNameUsable(name)) return std::make_error_code(std::errc::invalid_argument);
  // Not waiting for a FIFO's writer; not made the controlling terminal.
  const int fd = ::open(name.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK | O_NOCTTY);
  if (fd < 0) return ErrnoError(errno);
  struct stat info;
  std::error_code error;
  if (::fstat(fd, &info) != 0) {
    error = ErrnoError(errno);
  } else if (!S_ISREG(info.st_mode) && !S_ISBLK(info.st_mode)) {
    error = std::make_error_code(std::errc::wrong_protocol_type);
  } else if (::flock(fd, LOCK_EX | LOCK_NB) != 0) {
    error = ErrnoError(errno);  // EWOULDBLOCK: resource_unavailable_try_again
  }
  if (error) {
    ::close(fd);
    return error;
  }
  return std::unique_ptr<FileLock>(new FileLock(fd, IdOfStatus(info)));
}

FileLock::~FileLock() {
  ::close(static_cast<int>(handle_));  // drops the lock
}

}  // namespace platform
