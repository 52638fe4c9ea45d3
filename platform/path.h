#pragma once
// Path conventions of the host file system.

namespace platform {

// The directory separator: '\\' on Windows, '/' on POSIX. A patcher target that contains it names
// a file; one without it names a process.
extern const char kDirectorySeparator;

}  // namespace platform
