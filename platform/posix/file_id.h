#pragma once
// A file's identity and change token as POSIX systems give them: the device and inode, size and
// times of its status.

#include <sys/stat.h>

#include <cstdint>

#include "platform/files.h"

namespace platform {

inline FileId IdOfStatus(const struct stat& info) {
  return FileId{static_cast<std::uint64_t>(info.st_dev), static_cast<std::uint64_t>(info.st_ino)};
}

inline std::int64_t Nanoseconds(const struct timespec& time) {
  return static_cast<std::int64_t>(time.tv_sec) * 1'000'000'000 +
         static_cast<std::int64_t>(time.tv_nsec);
}

inline FileChangeToken ChangeTokenOfStatus(const struct stat& info) {
  return FileChangeToken{IdOfStatus(info), static_cast<std::int64_t>(info.st_size),
                         Nanoseconds(info.st_mtim), Nanoseconds(info.st_ctim)};
}

}  // namespace platform
