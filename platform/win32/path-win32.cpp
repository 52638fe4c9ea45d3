#include "platform/path.h"

namespace platform {

const char kDirectorySeparator = '\\';

bool IsDirectorySeparator(char c) {
  return c == '/' || c == '\\';
}

bool IsAbsolutePath(const std::string& name) {
  return (!name.empty() && IsDirectorySeparator(name[0])) || (name.size() > 1 && name[1] == ':');
}

std::string JoinPath(const std::string& folder, const std::string& name) {
  if (!folder.empty() && IsDirectorySeparator(folder.back())) return folder + name;
  return folder + kDirectorySeparator + name;
}

std::string FolderOf(const std::string& name) {
  // Windows takes either slash; a root folder keeps its separator ("\\", "C:\\").
  const std::size_t slash = name.find_last_of("/\\");
  if (slash == std::string::npos) return ".";
  const bool root = slash == 0 || (slash == 2 && name[1] == ':');
  return name.substr(0, root ? slash + 1 : slash);
}

}  // namespace platform
