#include "platform/file_name_rules.h"
#include "platform/folders.h"
#include "platform/win32/encoding-win32.h"
#include "platform/win32/errors-win32.h"
#include "platform/win32/win32.h"

namespace platform {

Result<void> CreateFolder(const std::string& name) {
  if (!WindowsNameUsable(name)) return std::make_error_code(std::errc::invalid_argument);
  if (!::CreateDirectoryW(Wide(name).c_str(), nullptr)) return LastWindowsError();
  return {};
}

Result<bool> FolderIsEmpty(const std::string& name) {
  if (!WindowsNameUsable(name)) return std::make_error_code(std::errc::invalid_argument);
  WIN32_FIND_DATAW entry;
  const HANDLE search = ::FindFirstFileW(Wide(name + "\\*").c_str(), &entry);
  if (search == INVALID_HANDLE_VALUE) return LastWindowsError();
  bool empty = true;
  do {
    const std::wstring entryName = entry.cFileName;
    if (entryName != L"." && entryName != L"..") {
      empty = false;
      break;
    }
  } while (::FindNextFileW(search, &entry));
  ::FindClose(search);
  return empty;
}

Result<void> RemoveEmptyFolder(const std::string& name) {
  if (!WindowsNameUsable(name)) return std::make_error_code(std::errc::invalid_argument);
  if (!::RemoveDirectoryW(Wide(name).c_str())) return LastWindowsError();
  return {};
}

// Without MOVEFILE_REPLACE_EXISTING the move fails when the new name is taken.
Result<void> RenameFolder(const std::string& from, const std::string& to) {
  if (!WindowsNameUsable(from) || !WindowsNameUsable(to)) {
    return std::make_error_code(std::errc::invalid_argument);
  }
  if (!::MoveFileExW(Wide(from).c_str(), Wide(to).c_str(), MOVEFILE_WRITE_THROUGH)) {
    return LastWindowsError();
  }
  return {};
}

}  // namespace platform
