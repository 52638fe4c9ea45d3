#pragma once
// Path conventions of the host file system.

#include <string>

namespace platform {

// The directory separator: '\\' on Windows, '/' on POSIX. A patcher target that contains it names
// a file; one without it names a process.
extern const char kDirectorySeparator;

// The folder that holds `name`, as this system reads the name ("." for a bare name).
std::string FolderOf(const std::string& name);

}  // namespace platform
