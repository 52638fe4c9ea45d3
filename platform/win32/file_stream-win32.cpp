#include <algorithm>
#include <system_error>

#include "platform/file_name_rules.h"
#include "platform/file_stream.h"
#include "platform/files.h"
#include "platform/win32/encoding-win32.h"
#include "platform/win32/errors-win32.h"
#include "platform/win32/file_id-win32.h"
#include "platform/win32/win32.h"

namespace platform {

namespace {

constexpr std::int64_t kMaxTransfer = 1 << 30;  // bytes per call, well below the 4 GiB of a DWORD

HANDLE Handle(std::intptr_t handle) {
  return reinterpret_cast<HANDLE>(handle);
}

DWORD DesiredAccess(FileAccess access) {
  return access == FileAccess::Read ? GENERIC_READ : GENERIC_READ | GENERIC_WRITE;
}

DWORD ShareMode(FileShare share) {
  switch (share) {
    case FileShare::DenyNone:
      return FILE_SHARE_READ | FILE_SHARE_WRITE;
    case FileShare::DenyWrite:
      return FILE_SHARE_READ;
    case FileShare::Exclusive:
      return 0;
  }
  return 0;
}

DWORD CreationDisposition(FileDisposition disposition) {
  switch (disposition) {
    case FileDisposition::OpenExisting:
      return OPEN_EXISTING;
    case FileDisposition::CreateAlways:
      return CREATE_ALWAYS;
    case FileDisposition::OpenAlways:
      return OPEN_ALWAYS;
  }
  return OPEN_EXISTING;
}

LARGE_INTEGER Large(std::int64_t value) {
  LARGE_INTEGER large;
  large.QuadPart = value;
  return large;
}

}  // namespace

Result<std::unique_ptr<FileStream>> FileStream::Open(const std::string& name, FileAccess access,
                                                     FileShare share, FileDisposition disposition,
                                                     FileKinds kinds) {
  // The plain (not "\\?\") functions cannot reach names of MAX_PATH characters or more.
  const std::wstring wide = Wide(name);
  if (wide.size() >= MAX_PATH) return std::make_error_code(std::errc::filename_too_long);
  // A name with a byte that file names cannot hold would reach another file, or a stream of one.
  if (!WindowsNameUsable(name)) return std::make_error_code(std::errc::invalid_argument);
  // Devices and pipes are refused by their type before anything is opened on them: opening one
  // for reading or writing may wait, or connect to a pipe's server.
  const FileType type = TypeOf(name);
  if (type == FileType::Directory) return std::make_error_code(std::errc::is_a_directory);
  const bool refused = type != FileType::Missing && type != FileType::Regular &&
                       !(type == FileType::BlockDevice && kinds == FileKinds::RegularOrBlockDevice);
  if (refused) return std::make_error_code(std::errc::wrong_protocol_type);
  const HANDLE handle =
      ::CreateFileW(wide.c_str(), DesiredAccess(access), ShareMode(share), nullptr,
                    CreationDisposition(disposition), FILE_ATTRIBUTE_NORMAL, nullptr);
  if (handle == INVALID_HANDLE_VALUE) return LastWindowsError();
  std::unique_ptr<FileStream> stream(new FileStream(reinterpret_cast<std::intptr_t>(handle)));
  // What was opened may have been replaced since the name was asked about; only disk files stay.
  if (::GetFileType(handle) != FILE_TYPE_DISK) {
    return std::make_error_code(std::errc::wrong_protocol_type);
  }
  return stream;
}

FileStream::~FileStream() {
  ::CloseHandle(Handle(handle_));
}

Result<std::int64_t> FileStream::Size() {
  LARGE_INTEGER size;
  if (!::GetFileSizeEx(Handle(handle_), &size)) return LastWindowsError();
  return size.QuadPart;
}

Result<void> FileStream::Seek(std::int64_t position) {
  if (position < 0) return std::make_error_code(std::errc::invalid_argument);
  if (!::SetFilePointerEx(Handle(handle_), Large(position), nullptr, FILE_BEGIN)) {
    return LastWindowsError();
  }
  return {};
}

Result<std::int64_t> FileStream::Position() {
  LARGE_INTEGER position;
  if (!::SetFilePointerEx(Handle(handle_), Large(0), &position, FILE_CURRENT)) {
    return LastWindowsError();
  }
  return position.QuadPart;
}

Result<std::int64_t> FileStream::ReadSome(void* buffer, std::int64_t count) {
  auto* bytes = static_cast<char*>(buffer);
  std::int64_t done = 0;
  while (done < count) {
    const auto chunk = static_cast<DWORD>(std::min(count - done, kMaxTransfer));
    DWORD got = 0;
    if (!::ReadFile(Handle(handle_), bytes + done, chunk, &got, nullptr)) {
      return LastWindowsError();
    }
    if (got == 0) break;  // end of file
    done += got;
  }
  return done;
}

Result<void> FileStream::WriteExact(const void* buffer, std::int64_t count) {
  const auto* bytes = static_cast<const char*>(buffer);
  std::int64_t done = 0;
  while (done < count) {
    const auto chunk = static_cast<DWORD>(std::min(count - done, kMaxTransfer));
    DWORD written = 0;
    if (!::WriteFile(Handle(handle_), bytes + done, chunk, &written, nullptr)) {
      return LastWindowsError();
    }
    if (written == 0) return std::make_error_code(std::errc::io_error);
    done += written;
  }
  return {};
}

Result<void> FileStream::Truncate() {
  if (!::SetEndOfFile(Handle(handle_))) return LastWindowsError();
  return {};
}

Result<void> FileStream::FlushToDisk() {
  if (!::FlushFileBuffers(Handle(handle_))) return LastWindowsError();
  return {};
}

Result<FileId> FileStream::Id() {
  return IdOfHandle(Handle(handle_));
}

}  // namespace platform
