#pragma once
// File-system queries by name.

#include <string>
#include <system_error>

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
// Gives the file `from` the name `to` in one step, replacing a file of that name; the new name
// is on the device when this returns (with FlushDirectoryOf on POSIX).
std::error_code RenameOver(const std::string& from, const std::string& to);
// Pushes the directory entries of the folder that holds `name` down to the device, so that
// renames and removals in it survive a crash. Nothing to do where the rename itself writes
// through (Windows).
std::error_code FlushDirectoryOf(const std::string& name);

}  // namespace platform
