#include "platform/path.h"

namespace platform {

const char kDirectorySeparator = '\\';

std::string FolderOf(const std::string& name) {
  // Windows takes either slash; a root folder keeps its separator ("\\", "C:\\").
  const std::size_t slash = name.find_last_of("/\\");
  if (slash == std::string::npos) return ".";
  const bool root = slash == 0 || (slash == 2 && name[1] == ':');
  return name.substr(0, root ? slash + 1 : slash);
}

}  // namespace platform
