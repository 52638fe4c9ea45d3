#pragma once
// Small services of the operating system.

namespace platform {

void PauseMilliseconds(int milliseconds);

// Whether a process exit code carries a 32-bit value whole (Windows) or only 8 bits (POSIX).
extern const bool kExitCodeIsWide;

// What a user can do when another process's memory cannot be opened; empty where there is no
// general advice.
extern const char* const kProcessAccessAdvice;

}  // namespace platform
