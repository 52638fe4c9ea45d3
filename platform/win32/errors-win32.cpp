#include "platform/win32/errors-win32.h"

#include "platform/win32/win32.h"

namespace platform {

namespace {

struct Mapping {
  DWORD Code;
  std::errc Condition;
};

// The codes that the file and process calls of the programs meet, with the condition that the
// POSIX build reports for the same situation.
constexpr Mapping kMappings[] = {
    {ERROR_FILE_NOT_FOUND, std::errc::no_such_file_or_directory},
    {ERROR_PATH_NOT_FOUND, std::errc::no_such_file_or_directory},
    {ERROR_INVALID_DRIVE, std::errc::no_such_file_or_directory},
    {ERROR_BAD_NETPATH, std::errc::no_such_file_or_directory},
    {ERROR_BAD_PATHNAME, std::errc::no_such_file_or_directory},
    {ERROR_ACCESS_DENIED, std::errc::permission_denied},
    {ERROR_SHARING_VIOLATION, std::errc::device_or_resource_busy},
    {ERROR_LOCK_VIOLATION, std::errc::device_or_resource_busy},
    {ERROR_BUSY, std::errc::device_or_resource_busy},
    {ERROR_DISK_FULL, std::errc::no_space_on_device},
    {ERROR_HANDLE_DISK_FULL, std::errc::no_space_on_device},
    {ERROR_FILE_TOO_LARGE, std::errc::file_too_large},
    {ERROR_FILENAME_EXCED_RANGE, std::errc::filename_too_long},
    {ERROR_INVALID_NAME, std::errc::invalid_argument},
    {ERROR_INVALID_PARAMETER, std::errc::invalid_argument},
    {ERROR_NEGATIVE_SEEK, std::errc::invalid_argument},
    {ERROR_DIRECTORY, std::errc::not_a_directory},
    {ERROR_FILE_EXISTS, std::errc::file_exists},
    {ERROR_ALREADY_EXISTS, std::errc::file_exists},
    {ERROR_WRITE_PROTECT, std::errc::read_only_file_system},
    {ERROR_NOT_ENOUGH_MEMORY, std::errc::not_enough_memory},
    {ERROR_OUTOFMEMORY, std::errc::not_enough_memory},
    {ERROR_INVALID_HANDLE, std::errc::bad_file_descriptor},
    {ERROR_NOACCESS, std::errc::bad_address},
    {ERROR_PARTIAL_COPY, std::errc::bad_address},
    {ERROR_HANDLE_EOF, std::errc::io_error},
    {ERROR_READ_FAULT, std::errc::io_error},
    {ERROR_WRITE_FAULT, std::errc::io_error},
    {ERROR_CRC, std::errc::io_error},
    {ERROR_GEN_FAILURE, std::errc::io_error},
    {ERROR_IO_DEVICE, std::errc::io_error},
    {ERROR_NOT_READY, std::errc::io_error},
};

}  // namespace

std::error_code ErrorFromWindows(std::uint32_t code) {
  for (const Mapping& mapping : kMappings) {
    if (mapping.Code == code) return std::make_error_code(mapping.Condition);
  }
  return std::error_code(static_cast<int>(code), std::system_category());
}

std::error_code LastWindowsError() {
  return ErrorFromWindows(::GetLastError());
}

}  // namespace platform
