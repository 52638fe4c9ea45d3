#include <fcntl.h>

#include "platform/posix/share_lock.h"

namespace platform {

// An open file description lock: it belongs to this descriptor's open, not to the process, so a
// second open in the same process is refused as another process's would be.
bool TakeShareLock(int fd, FileAccess access, FileShare share) {
  if (share == FileShare::DenyNone) return true;
  struct flock lock {};
  // A write lock needs a descriptor open for writing; a read-only exclusive open denies writers.
  lock.l_type =
      (share == FileShare::Exclusive && access == FileAccess::ReadWrite) ? F_WRLCK : F_RDLCK;
  lock.l_whence = SEEK_SET;
  lock.l_start = 0;
  lock.l_len = 0;
  return ::fcntl(fd, F_OFD_SETLK, &lock) == 0;
}

}  // namespace platform
