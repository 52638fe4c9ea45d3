#include <errno.h>
#include <limits.h>
#include <unistd.h>

#include "platform/files.h"

namespace platform {

Result<std::string> ModuleFileName() {
  char buffer[PATH_MAX];
  const ssize_t length = ::readlink("/proc/self/exe", buffer, sizeof buffer - 1);
  if (length < 0) return ErrnoError(errno);
  return std::string(buffer, static_cast<std::size_t>(length));
}

}  // namespace platform
