#include <string>

#include "platform/files.h"
#include "platform/win32/win32.h"

namespace platform {

namespace {

// Names of MAX_PATH characters or more are out of reach of the ANSI functions.
bool FitsAnsiPath(const std::string& name) {
  return name.size() < MAX_PATH;
}

// Calls `query(buffer, size)` with a growing buffer until the whole result fits; "" on failure.
// `query` returns the length written, or the size needed when the buffer was too small.
template <typename Query>
std::string GrowingQuery(Query query) {
  std::string buffer(MAX_PATH, '\0');
  for (;;) {
    const DWORD length = query(buffer.data(), static_cast<DWORD>(buffer.size()));
    if (length == 0) return "";
    if (length < buffer.size()) {
      buffer.resize(length);
      return buffer;
    }
    buffer.resize(length + 1);
  }
}

}  // namespace

bool FileExists(const std::string& name) {
  if (!FitsAnsiPath(name)) return false;
  const DWORD attributes = ::GetFileAttributesA(name.c_str());
  return attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY) == 0;
}

std::string FullPath(const std::string& name) {
  if (name.empty()) return "";
  return GrowingQuery([&](char* buffer, DWORD size) {
    return ::GetFullPathNameA(name.c_str(), size, buffer, nullptr);
  });
}

std::string ShortPath(const std::string& fullPath) {
  if (fullPath.empty()) return "";
  return GrowingQuery([&](char* buffer, DWORD size) {
    return ::GetShortPathNameA(fullPath.c_str(), buffer, size);
  });
}

std::string ModuleFileName() {
  std::string buffer(MAX_PATH, '\0');
  for (;;) {
    // The result is cut to the buffer when it does not fit; then try a larger buffer.
    const DWORD length =
        ::GetModuleFileNameA(nullptr, buffer.data(), static_cast<DWORD>(buffer.size()));
    if (length == 0) return "";
    if (length < buffer.size()) {
      buffer.resize(length);
      return buffer;
    }
    buffer.resize(buffer.size() * 2);
  }
}

bool RemoveFile(const std::string& name) {
  if (!FitsAnsiPath(name) || !::DeleteFileA(name.c_str())) return false;
  // Wine reports success even when the host refuses to unlink the file; a name that is still
  // there was not deleted. (On Windows a deleted name is gone, or pending and unreachable.)
  return ::GetFileAttributesA(name.c_str()) == INVALID_FILE_ATTRIBUTES;
}

std::error_code RenameOver(const std::string& from, const std::string& to) {
  if (!FitsAnsiPath(from) || !FitsAnsiPath(to)) {
    return std::make_error_code(std::errc::filename_too_long);
  }
  if (!::MoveFileExA(from.c_str(), to.c_str(),
                     MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH)) {
    return {static_cast<int>(::GetLastError()), std::system_category()};
  }
  return {};
}

std::error_code FlushDirectoryOf(const std::string&) {
  return {};  // MOVEFILE_WRITE_THROUGH has already written the new name through
}

}  // namespace platform
