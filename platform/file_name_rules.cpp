#include "platform/file_name_rules.h"

namespace platform {

namespace {

bool IsDriveLetter(char c) {
  return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z');
}

bool IsWindowsReserved(char c) {
  return static_cast<unsigned char>(c) < 32 || c == '<' || c == '>' || c == '"' || c == '|' ||
         c == '?' || c == '*';
}

}  // namespace

bool PosixNameUsable(std::string_view name) {
  return name.find('\0') == std::string_view::npos;
}

bool WindowsNameUsable(std::string_view name) {
  for (std::size_t i = 0; i < name.size(); ++i) {
    const char c = name[i];
    if (IsWindowsReserved(c)) return false;
    // "a.bin:x" is the stream x of a.bin, another file than the name says.
    if (c == ':' && !(i == 1 && IsDriveLetter(name[0]))) return false;
  }
  return true;
}

}  // namespace platform
