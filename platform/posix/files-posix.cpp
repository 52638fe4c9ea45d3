#include <fcntl.h>
#include <limits.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <memory>

#include "platform/files.h"

namespace platform {

bool FileExists(const std::string& name) {
  struct stat info;
  return !name.empty() && ::stat(name.c_str(), &info) == 0 && !S_ISDIR(info.st_mode);
}

std::string FullPath(const std::string& name) {
  if (name.empty()) return "";
  std::unique_ptr<char, decltype(&::free)> resolved(::realpath(name.c_str(), nullptr), &::free);
  return resolved ? std::string(resolved.get()) : std::string();
}

// There are no short names; the canonical path identifies the file.
std::string ShortPath(const std::string& fullPath) {
  return FullPath(fullPath);
}

std::string ModuleFileName() {
  char buffer[PATH_MAX];
  const ssize_t length = ::readlink("/proc/self/exe", buffer, sizeof buffer - 1);
  if (length < 0) return "";
  return std::string(buffer, static_cast<std::size_t>(length));
}

bool RemoveFile(const std::string& name) {
  struct stat info;
  if (::lstat(name.c_str(), &info) != 0 || S_ISDIR(info.st_mode)) return false;
  return ::unlink(name.c_str()) == 0;
}

std::error_code RenameOver(const std::string& from, const std::string& to) {
  if (std::rename(from.c_str(), to.c_str()) != 0) return {errno, std::generic_category()};
  return {};
}

std::error_code FlushDirectoryOf(const std::string& name) {
  const std::size_t slash = name.rfind('/');
  const std::string folder =
      slash == std::string::npos ? "." : (slash == 0 ? "/" : name.substr(0, slash));
  const int fd = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) return {errno, std::generic_category()};
  std::error_code result;
  if (::fsync(fd) != 0) result = {errno, std::generic_category()};
  ::close(fd);
  return result;
}

}  // namespace platform
