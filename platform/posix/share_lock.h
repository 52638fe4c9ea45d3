#pragma once
// The share modes of a file stream on POSIX systems: an advisory lock on the whole file. How such
// a lock is taken differs between the systems; each names its own in platform/CMakeLists.txt.

#include <system_error>

#include "platform/file_stream.h"

namespace platform {

// Takes the lock that `share` asks for on the open descriptor `fd`, held as long as that open
// file description is; empty when it is held (or none is wanted). A lock that another opener
// holds is the file in use, device_or_resource_busy, as a sharing violation is on Windows.
std::error_code TakeShareLock(int fd, FileAccess access, FileShare share);

}  // namespace platform
