#pragma once
// Small services of the operating system.

namespace platform {

void PauseMilliseconds(int milliseconds);

// Whether a process exit code carries a 32-bit value whole (Windows) or only 8 bits (POSIX).
extern const bool kExitCodeIsWide;

}  // namespace platform
