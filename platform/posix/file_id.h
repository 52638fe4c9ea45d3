#pragma once
// A file's identity as POSIX systems give it: the device and inode of its status.

#include <sys/stat.h>

#include <cstdint>

#include "platform/files.h"

namespace platform {

inline FileId IdOfStatus(const struct stat& info) {
  return FileId{static_cast<std::uint64_t>(info.st_dev), static_cast<std::uint64_t>(info.st_ino)};
}

}  // namespace platform
