#include <fcntl.h>

#include <cerrno>

#include "platform/posix/share_lock.h"
#include "platform/result.h"

namespace platform {

// An open file description lock: it belongs to this descriptor's open, not to the process, so a
// second open in the same process is refused as another process's would be.
std::error_code TakeShareLock(int fd, FileAccess access, FileShare share) {
  if (share == FileShare::DenyNone) return {};
  struct flock lock {};
  // A write lock needs a descriptor open for writing; a read-only exclusive open denies writers.
  lock.l_type =
      (share == FileShare::Exclusive && access == FileAccess::ReadWrite) ? F_WRLCK : F_RDLCK;
  lock.l_whence = SEEK_SET;
  lock.l_start = 0;
  lock.l_len = 0;
  if (::fcntl(fd, F_OFD_SETLK, &lock) == 0) return {};
  if (errno == EAGAIN || errno == EACCES) {
    return std::make_error_code(std::errc::device_or_resource_busy);
  }
  return ErrnoError(errno);
}

}  // namespace platform
