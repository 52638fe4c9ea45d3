#pragma once
// Path conventions of the host file system.

#include <string>

namespace platform {

// The directory separator: '\\' on Windows, '/' on POSIX. A patcher target that contains it names
// a file; one without it names a process.
extern const char kDirectorySeparator;

// Whether `c` ends a folder part of a name on this system ('/' does everywhere).
bool IsDirectorySeparator(char c);

// Whether `name` is a path from a root (on Windows also from a drive: "C:..."), not from the
// current folder.
bool IsAbsolutePath(const std::string& name);

// The folder that holds `name`, as this system reads the name ("." for a bare name).
std::string FolderOf(const std::string& name);

// `name` inside `folder`, with one separator between them.
std::string JoinPath(const std::string& folder, const std::string& name);

}  // namespace platform
