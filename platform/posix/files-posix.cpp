#include <fcntl.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <memory>

#include "platform/file_name_rules.h"
#include "platform/files.h"
#include "platform/path.h"
#include "platform/posix/file_id.h"
#include "platform/result.h"

namespace platform {

namespace {

// The status of the file under a name (symbolic links followed), or why there is none.
Result<struct stat> StatusOf(const std::string& name) {
  if (name.empty()) return std::make_error_code(std::errc::no_such_file_or_directory);
  if (!PosixNameUsable(name)) return std::make_error_code(std::errc::invalid_argument);
  struct stat info;
  if (::stat(name.c_str(), &info) != 0) return ErrnoError(errno);
  return info;
}

}  // namespace

bool FileExists(const std::string& name) {
  struct stat info;
  return !name.empty() && PosixNameUsable(name) && ::stat(name.c_str(), &info) == 0 &&
         !S_ISDIR(info.st_mode);
}

Result<std::string> FullPath(const std::string& name) {
  if (name.empty()) return std::make_error_code(std::errc::no_such_file_or_directory);
  if (!PosixNameUsable(name)) return std::make_error_code(std::errc::invalid_argument);
  std::unique_ptr<char, decltype(&::free)> resolved(::realpath(name.c_str(), nullptr), &::free);
  if (!resolved) return ErrnoError(errno);
  return std::string(resolved.get());
}

// There are no short names; the canonical path identifies the file.
Result<std::string> ShortPath(const std::string& fullPath) {
  return FullPath(fullPath);
}

Result<std::string> LongPath(const std::string& fullPath) {
  return FullPath(fullPath);
}

Result<void> RemoveFile(const std::string& name) {
  if (!PosixNameUsable(name)) return std::make_error_code(std::errc::invalid_argument);
  struct stat info;
  if (::lstat(name.c_str(), &info) != 0) return ErrnoError(errno);
  if (S_ISDIR(info.st_mode)) return std::make_error_code(std::errc::is_a_directory);
  if (::unlink(name.c_str()) != 0) return ErrnoError(errno);
  return {};
}

FileType TypeOf(const std::string& name) {
  struct stat info;
  if (name.empty() || !PosixNameUsable(name) || ::stat(name.c_str(), &info) != 0) {
    return FileType::Missing;
  }
  if (S_ISREG(info.st_mode)) return FileType::Regular;
  if (S_ISDIR(info.st_mode)) return FileType::Directory;
  if (S_ISBLK(info.st_mode)) return FileType::BlockDevice;
  if (S_ISCHR(info.st_mode)) return FileType::CharacterDevice;
  if (S_ISFIFO(info.st_mode)) return FileType::Fifo;
  if (S_ISSOCK(info.st_mode)) return FileType::Socket;
  return FileType::Other;
}

bool IsUsableFileName(std::string_view name) {
  return PosixNameUsable(name);
}

Result<FileId> IdOf(const std::string& name) {
  const Result<struct stat> info = StatusOf(name);
  if (!info) return info.Error();
  return IdOfStatus(*info);
}

Result<FileChangeToken> ChangeTokenOf(const std::string& name) {
  const Result<struct stat> info = StatusOf(name);
  if (!info) return info.Error();
  return ChangeTokenOfStatus(*info);
}

Result<std::string> CanonicalPath(const std::string& name) {
  Result<std::string> path = FullPath(name);
  if (path || name.empty()) return path;
  // Not there yet: its directory's canonical path and its own last component.
  std::string directory = ".";
  std::string leaf = name;
  const std::size_t slash = name.find_last_of('/');
  if (slash != std::string::npos) {
    directory = slash == 0 ? "/" : name.substr(0, slash);
    leaf = name.substr(slash + 1);
  }
  const Result<std::string> directoryPath = FullPath(directory);
  if (!directoryPath) return directoryPath;
  if (leaf.empty()) return path;  // a folder's name that does not exist
  return *directoryPath == "/" ? "/" + leaf : *directoryPath + "/" + leaf;
}

Result<void> RenameOver(const std::string& from, const std::string& to) {
  if (std::rename(from.c_str(), to.c_str()) != 0) return ErrnoError(errno);
  return {};
}

Result<void> FlushDirectoryOf(const std::string& name) {
  const std::string folder = FolderOf(name);
  const int fd = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) return ErrnoError(errno);
  const int error = ::fsync(fd) != 0 ? errno : 0;
  ::close(fd);
  if (error != 0) return ErrnoError(error);
  return {};
}

}  // namespace platform
