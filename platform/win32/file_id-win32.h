#pragma once
// A file's identity as Windows gives it: the volume serial number and the file index of an open
// handle.

#include <cstdint>

#include "platform/files.h"
#include "platform/result.h"
#include "platform/win32/errors-win32.h"
#include "platform/win32/win32.h"

namespace platform {

inline Result<FileId> IdOfHandle(HANDLE handle) {
  BY_HANDLE_FILE_INFORMATION information;
  if (!::GetFileInformationByHandle(handle, &information)) return LastWindowsError();
  return FileId{
      information.dwVolumeSerialNumber,
      (static_cast<std::uint64_t>(information.nFileIndexHigh) << 32) | information.nFileIndexLow};
}

}  // namespace platform
