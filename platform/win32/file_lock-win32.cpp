#include <cstdio>

#include "platform/file_lock.h"
#include "platform/file_name_rules.h"
#include "platform/win32/encoding-win32.h"
#include "platform/win32/errors-win32.h"
#include "platform/win32/file_id-win32.h"
#include "platform/win32/win32.h"

namespace platform {

namespace {

HANDLE Handle(std::intptr_t handle) {
  return reinterpret_cast<HANDLE>(handle);
}

// The identity of a disk file, asked through a handle without read or write access: it never
// collides with a share mode.
Result<FileId> IdOfDiskFile(const std::string& name) {
  const HANDLE handle =
      ::CreateFileW(Wide(name).c_str(), 0, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                    nullptr, OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr);
  if (handle == INVALID_HANDLE_VALUE) return LastWindowsError();
  Result<FileId> id = ::GetFileType(handle) == FILE_TYPE_DISK
                          ? IdOfHandle(handle)
                          : Result<FileId>(std::make_error_code(std::errc::wrong_protocol_type));
  ::CloseHandle(handle);
  return id;
}

std::string MutexName(const FileId& id) {
  char name[64];
  std::snprintf(name, sizeof name, "Local\\Tavrolinde.lock.%llx.%llx",
                static_cast<unsigned long long>(id.Device),
                static_cast<unsigned long long>(id.Index));
  return name;
}

}  // namespace

// A named mutex for the file's identity rather than a lock on the file: a handle of the file
// kept open for LockFileEx would refuse the exclusive opens that the run itself makes of its
// sources, and a rename over the file. The name lives as long as a handle of it: the system
// closes those of a process that ends, however it ends.
Result<std::unique_ptr<FileLock>> FileLock::Take(const std::string& name) {
  if (name.empty()) return std::make_error_code(std::errc::no_such_file_or_directory);
  if (name.size() >= MAX_PATH) return std::make_error_code(std::errc::filename_too_long);
  if (!WindowsNameUsable(name)) return std::make_error_code(std::errc::invalid_argument);
  const FileType type = TypeOf(name);
  if (type == FileType::Missing) return std::make_error_code(std::errc::no_such_file_or_directory);
  if (type != FileType::Regular && type != FileType::BlockDevice) {
    return std::make_error_code(std::errc::wrong_protocol_type);
  }
  const Result<FileId> id = IdOfDiskFile(name);
  if (!id) return id.Error();
  const HANDLE mutex = ::CreateMutexA(nullptr, FALSE, MutexName(*id).c_str());
  if (mutex == nullptr) return LastWindowsError();
  if (::GetLastError() == ERROR_ALREADY_EXISTS) {
    ::CloseHandle(mutex);
    return std::make_error_code(std::errc::resource_unavailable_try_again);
  }
  return std::unique_ptr<FileLock>(new FileLock(reinterpret_cast<std::intptr_t>(mutex), *id));
}

FileLock::~FileLock() {
  ::CloseHandle(Handle(handle_));  // the last handle: the name is free again
}

}  // namespace platform
