// What every backend's file stream does the same way, built on its system calls.

#include "platform/file_stream.h"

#include <system_error>

#include "platform/result.h"

namespace platform {

Result<void> FileStream::ReadExact(void* buffer, std::int64_t count) {
  Result<std::int64_t> got = ReadSome(buffer, count);
  if (!got) return got.Error();
  if (*got != count) return std::make_error_code(std::errc::io_error);  // the file ended early
  return {};
}

}  // namespace platform
