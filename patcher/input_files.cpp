#include "patcher/input_files.h"

#include <cstdio>

namespace patcher {

std::string PrintableName(std::string_view name) {
  std::string printable;
  for (const char c : name) {
    const auto code = static_cast<unsigned char>(c);
    if (code < 32 || code == 127) {
      char escaped[5];
      std::snprintf(escaped, sizeof escaped, "\\x%02X", code);
      printable += escaped;
    } else {
      printable += c;
    }
  }
  return printable;
}

std::string_view FileTypeWords(platform::FileType type) {
  using platform::FileType;
  switch (type) {
    case FileType::Missing:
      return "missing";
    case FileType::Regular:
      return "a regular file";
    case FileType::Directory:
      return "a directory";
    case FileType::BlockDevice:
      return "a block device";
    case FileType::CharacterDevice:
      return "a character device";
    case FileType::Fifo:
      return "a FIFO (named pipe)";
    case FileType::Socket:
      return "a socket";
    case FileType::Other:
      break;
  }
  return "not a file";
}

void ExplainWrongType(Screen& out, std::string_view name, platform::FileType type,
                      std::string_view role, std::string_view wanted) {
  std::string line(1, '"');  // appended piece by piece: GCC 12 warns wrongly of "\"" + string
  line += PrintableName(name);
  line += "\" is ";
  line += FileTypeWords(type);
  line += "; ";
  line += role;
  line += " must be ";
  line += wanted;
  line += ".";
  out.Explain(line);
}

std::string ComparablePath(const std::string& name) {
  const platform::Result<std::string> full = platform::FullPath(name);
  if (!full) return "";
  const platform::Result<std::string> shortPath = platform::ShortPath(*full);
  return shortPath ? *shortPath : "";
}

std::string CurrentFolderName() {
  const platform::Result<std::string> folder = platform::FullPath(".");
  return folder ? PrintableName(*folder) : "";
}

void ExplainUnusableName(RunContext& run, std::string_view name) {
  run.Out.Explain("the path \"" + PrintableName(name) +
                  "\" holds a character that file names cannot hold on this system.");
}

}  // namespace patcher

namespace patcher {

std::string ErrorWords(std::error_code error) {
  if (error == std::errc::device_or_resource_busy) {
    return "in use by another program (" + error.message() + ")";
  }
  return error.message();
}

}  // namespace patcher
