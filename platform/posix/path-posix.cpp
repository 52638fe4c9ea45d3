#include "platform/path.h"

namespace platform {

const char kDirectorySeparator = '/';

bool IsDirectorySeparator(char c) {
  return c == '/';
}

bool IsAbsolutePath(const std::string& name) {
  return name.starts_with('/');
}

std::string JoinPath(const std::string& folder, const std::string& name) {
  return folder.ends_with('/') ? folder + name : folder + '/' + name;
}

std::string FolderOf(const std::string& name) {
  const std::size_t slash = name.rfind('/');
  if (slash == std::string::npos) return ".";
  return slash == 0 ? "/" : name.substr(0, slash);
}

}  // namespace platform
