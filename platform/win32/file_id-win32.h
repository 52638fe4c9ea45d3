#pragma once
// A file's identity and change token as Windows gives them: the volume serial number, file
// index, size and last write time of an open handle.

#include <cstdint>

#include "platform/files.h"
#include "platform/result.h"
#include "platform/win32/errors-win32.h"
#include "platform/win32/win32.h"

namespace platform {

inline FileId IdOfInformation(const BY_HANDLE_FILE_INFORMATION& information) {
  return FileId{
      information.dwVolumeSerialNumber,
      (static_cast<std::uint64_t>(information.nFileIndexHigh) << 32) | information.nFileIndexLow};
}

inline Result<FileId> IdOfHandle(HANDLE handle) {
  BY_HANDLE_FILE_INFORMATION information;
  if (!::GetFileInformationByHandle(handle, &information)) return LastWindowsError();
  return IdOfInformation(information);
}

// A FILETIME (100 ns since 1601-01-01 UTC) as nanoseconds since 1970-01-01 UTC.
inline std::int64_t UnixNanoseconds(const FILETIME& time) {
  constexpr std::int64_t kTicksFrom1601To1970 = 116'444'736'000'000'000;
  const auto ticks = static_cast<std::int64_t>(
      (static_cast<std::uint64_t>(time.dwHighDateTime) << 32) | time.dwLowDateTime);
  return (ticks - kTicksFrom1601To1970) * 100;
}

// GetFileInformationByHandle, the query that every supported Windows has, gives no change time:
// ChangedNs stays 0.
inline Result<FileChangeToken> ChangeTokenOfHandle(HANDLE handle) {
  BY_HANDLE_FILE_INFORMATION information;
  if (!::GetFileInformationByHandle(handle, &information)) return LastWindowsError();
  const auto size = static_cast<std::int64_t>(
      (static_cast<std::uint64_t>(information.nFileSizeHigh) << 32) | information.nFileSizeLow);
  return FileChangeToken{IdOfInformation(information), size,
                         UnixNanoseconds(information.ftLastWriteTime), 0};
}

}  // namespace platform
