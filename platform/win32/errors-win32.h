#pragma once
// Windows error codes as the portable conditions that the programs compare with.

#include <cstdint>
#include <system_error>

namespace platform {

// The portable condition (std::errc) of a GetLastError code where one fits; other codes stay
// Windows codes of the system category.
std::error_code ErrorFromWindows(std::uint32_t code);

// The same for the calling thread's last error.
std::error_code LastWindowsError();

}  // namespace platform
