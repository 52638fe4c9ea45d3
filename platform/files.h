#pragma once
// File-system queries by name.

#include <string>

namespace platform {

// True for an existing file that is not a directory (devices count as files).
bool FileExists(const std::string& name);
// The name made absolute against the current directory; "" on failure.
std::string FullPath(const std::string& name);
// The short (8.3) form of a full path where the file system has one; "" on failure.
// POSIX: the canonical path (symbolic links, "." and ".." resolved).
std::string ShortPath(const std::string& fullPath);
// The file name of the running executable.
std::string ModuleFileName();
// Deletes a file; false when it could not be deleted.
bool RemoveFile(const std::string& name);

}  // namespace platform
