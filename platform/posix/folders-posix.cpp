#include <dirent.h>
#include <stdio.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "platform/file_name_rules.h"
#include "platform/folders.h"

namespace platform {

Result<void> CreateFolder(const std::string& name) {
  if (!PosixNameUsable(name)) return std::make_error_code(std::errc::invalid_argument);
  if (::mkdir(name.c_str(), 0777) != 0) return ErrnoError(errno);
  return {};
}

Result<bool> FolderIsEmpty(const std::string& name) {
  if (!PosixNameUsable(name)) return std::make_error_code(std::errc::invalid_argument);
  DIR* folder = ::opendir(name.c_str());
  if (folder == nullptr) return ErrnoError(errno);
  bool empty = true;
  errno = 0;
  while (const dirent* entry = ::readdir(folder)) {
    if (std::strcmp(entry->d_name, ".") != 0 && std::strcmp(entry->d_name, "..") != 0) {
      empty = false;
      break;
    }
  }
  const int error = errno;
  ::closedir(folder);
  if (error != 0) return ErrnoError(error);
  return empty;
}

Result<void> RemoveEmptyFolder(const std::string& name) {
  if (!PosixNameUsable(name)) return std::make_error_code(std::errc::invalid_argument);
  if (::rmdir(name.c_str()) != 0) return ErrnoError(errno);
  return {};
}

// rename(2) would replace an empty folder under the new name; linking the name first would not
// work for folders, so the name is checked just before.
Result<void> RenameFolder(const std::string& from, const std::string& to) {
  if (!PosixNameUsable(from) || !PosixNameUsable(to)) {
    return std::make_error_code(std::errc::invalid_argument);
  }
  struct stat info;
  if (::lstat(to.c_str(), &info) == 0) return std::make_error_code(std::errc::file_exists);
  if (::rename(from.c_str(), to.c_str()) != 0) return ErrnoError(errno);
  return {};
}

}  // namespace platform
