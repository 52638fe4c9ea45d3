#include <string>
#include <string_view>

#include "platform/ascii.h"
#include "platform/file_name_rules.h"
#include "platform/files.h"
#include "platform/win32/encoding-win32.h"
#include "platform/win32/errors-win32.h"
#include "platform/win32/file_id-win32.h"
#include "platform/win32/win32.h"

namespace platform {

namespace {

// Names of MAX_PATH characters or more are out of reach of the plain (not "\\?\") functions.
bool FitsPath(const std::string& name) {
  return Wide(name).size() < MAX_PATH && WindowsNameUsable(name);
}

// "\\.\..." names a device (a disk, a volume, a pipe), not a file of a file system.
bool IsDeviceNamespace(const std::string& name) {
  return name.size() >= 4 && (name[0] == '\\' || name[0] == '/') &&
         (name[1] == '\\' || name[1] == '/') && name[2] == '.' &&
         (name[3] == '\\' || name[3] == '/');
}

// "\\.\pipe\..." and "\\.\mailslot\...": even a query open would connect to the server.
bool IsPipeName(const std::string& fullPath) {
  if (!IsDeviceNamespace(fullPath)) return false;
  const std::string rest = ascii::FoldCase(std::string_view(fullPath).substr(4));
  return rest.rfind("pipe\\", 0) == 0 || rest.rfind("mailslot\\", 0) == 0;
}

// A handle without read or write access: enough to ask what the name is, and it never waits.
HANDLE OpenForQuery(const std::string& name) {
  return ::CreateFileW(Wide(name).c_str(), 0,
                       FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                       OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr);
}

// Calls `query(buffer, size)` with a growing buffer until the whole result fits, or says why it
// failed. `query` returns the length written, or the size needed when the buffer was too small.
template <typename Query>
Result<std::string> GrowingQuery(Query query) {
  std::wstring buffer(MAX_PATH, L'\0');
  for (;;) {
    const DWORD length = query(buffer.data(), static_cast<DWORD>(buffer.size()));
    if (length == 0) return LastWindowsError();
    if (length < buffer.size()) {
      buffer.resize(length);
      return Utf8(buffer);
    }
    buffer.resize(length + 1);
  }
}

DWORD AttributesOf(const std::string& name) {
  return ::GetFileAttributesW(Wide(name).c_str());
}

// What `query` reads from a query handle of the name, or why the name cannot be opened for it.
template <typename Value, typename Query>
Result<Value> QueryByName(const std::string& name, Query query) {
  if (name.empty()) return std::make_error_code(std::errc::no_such_file_or_directory);
  if (!WindowsNameUsable(name)) return std::make_error_code(std::errc::invalid_argument);
  if (!FitsPath(name)) return std::make_error_code(std::errc::filename_too_long);
  const HANDLE handle = OpenForQuery(name);
  if (handle == INVALID_HANDLE_VALUE) return LastWindowsError();
  Result<Value> value = query(handle);
  ::CloseHandle(handle);
  return value;
}

}  // namespace

bool FileExists(const std::string& name) {
  if (!FitsPath(name)) return false;
  const DWORD attributes = AttributesOf(name);
  return attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY) == 0;
}

Result<std::string> FullPath(const std::string& name) {
  if (name.empty()) return std::make_error_code(std::errc::no_such_file_or_directory);
  const std::wstring wide = Wide(name);
  return GrowingQuery([&](wchar_t* buffer, DWORD size) {
    return ::GetFullPathNameW(wide.c_str(), size, buffer, nullptr);
  });
}

Result<std::string> ShortPath(const std::string& fullPath) {
  if (fullPath.empty()) return std::make_error_code(std::errc::no_such_file_or_directory);
  const std::wstring wide = Wide(fullPath);
  return GrowingQuery(
      [&](wchar_t* buffer, DWORD size) { return ::GetShortPathNameW(wide.c_str(), buffer, size); });
}

Result<std::string> LongPath(const std::string& fullPath) {
  if (fullPath.empty()) return std::make_error_code(std::errc::no_such_file_or_directory);
  const std::wstring wide = Wide(fullPath);
  return GrowingQuery(
      [&](wchar_t* buffer, DWORD size) { return ::GetLongPathNameW(wide.c_str(), buffer, size); });
}

Result<std::string> ModuleFileName() {
  std::wstring buffer(MAX_PATH, L'\0');
  for (;;) {
    // The result is cut to the buffer when it does not fit; then try a larger buffer.
    const DWORD length =
        ::GetModuleFileNameW(nullptr, buffer.data(), static_cast<DWORD>(buffer.size()));
    if (length == 0) return LastWindowsError();
    if (length < buffer.size()) {
      buffer.resize(length);
      return Utf8(buffer);
    }
    buffer.resize(buffer.size() * 2);
  }
}

Result<void> RemoveFile(const std::string& name) {
  if (!FitsPath(name)) return std::make_error_code(std::errc::filename_too_long);
  if (!::DeleteFileW(Wide(name).c_str())) return LastWindowsError();
  // Wine reports success even when the host refuses to unlink the file; a name that is still
  // there was not deleted. (On Windows a deleted name is gone, or pending and unreachable.)
  if (AttributesOf(name) != INVALID_FILE_ATTRIBUTES) {
    return std::make_error_code(std::errc::permission_denied);
  }
  return {};
}

FileType TypeOf(const std::string& name) {
  if (name.empty() || !FitsPath(name)) return FileType::Missing;
  const DWORD attributes = AttributesOf(name);
  if (attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY) != 0) {
    return FileType::Directory;
  }
  const Result<std::string> full = FullPath(name);
  if (full && IsPipeName(*full)) return FileType::Fifo;
  const HANDLE handle = OpenForQuery(name);
  if (handle == INVALID_HANDLE_VALUE) {
    // Listed but not to be opened even for a query: a file, whose real open then fails itself.
    return attributes != INVALID_FILE_ATTRIBUTES ? FileType::Regular : FileType::Missing;
  }
  const DWORD type = ::GetFileType(handle);
  ::CloseHandle(handle);
  switch (type) {
    case FILE_TYPE_DISK:
      return full && IsDeviceNamespace(*full) ? FileType::BlockDevice : FileType::Regular;
    case FILE_TYPE_CHAR:
      return FileType::CharacterDevice;
    case FILE_TYPE_PIPE:
      return FileType::Fifo;
    default:
      return FileType::Other;
  }
}

bool IsUsableFileName(std::string_view name) {
  return WindowsNameUsable(name);
}

Result<FileId> IdOf(const std::string& name) {
  return QueryByName<FileId>(name, IdOfHandle);
}

Result<FileChangeToken> ChangeTokenOf(const std::string& name) {
  return QueryByName<FileChangeToken>(name, ChangeTokenOfHandle);
}

Result<std::string> CanonicalPath(const std::string& name) {
  if (name.empty()) return std::make_error_code(std::errc::no_such_file_or_directory);
  if (!FitsPath(name)) return std::make_error_code(std::errc::filename_too_long);
  const Result<std::string> full = FullPath(name);
  if (!full) return full;
  Result<std::string> existing = ShortPath(*full);
  if (existing) return existing;
  // Not there yet: the short form of its directory and its own last component.
  const std::size_t separator = full->find_last_of("\\/");
  if (separator == std::string::npos) return existing;
  const Result<std::string> directory = ShortPath(full->substr(0, separator + 1));
  if (!directory) return directory;
  const bool endsWithSeparator = directory->back() == '\\' || directory->back() == '/';
  return *directory + (endsWithSeparator ? "" : "\\") + full->substr(separator + 1);
}

Result<void> RenameOver(const std::string& from, const std::string& to) {
  if (!FitsPath(from) || !FitsPath(to)) {
    return std::make_error_code(std::errc::filename_too_long);
  }
  if (!::MoveFileExW(Wide(from).c_str(), Wide(to).c_str(),
                     MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH)) {
    return std::error_code(static_cast<int>(::GetLastError()), std::system_category());
  }
  return {};
}

Result<void> FlushDirectoryOf(const std::string&) {
  return {};  // MOVEFILE_WRITE_THROUGH has already written the new name through
}

}  // namespace platform
