#include <time.h>

#include <cerrno>

#include "platform/system.h"

namespace platform {

const bool kExitCodeIsWide = false;

const char* const kProcessAccessAdvice =
    "run it as the same user as the emulator, with kernel.yama.ptrace_scope at 0 or with the "
    "capability cap_sys_ptrace (see the README, \"On Linux: permission to read another process\")";

void PauseMilliseconds(int milliseconds) {
  if (milliseconds <= 0) return;
  timespec remaining{milliseconds / 1000, static_cast<long>(milliseconds % 1000) * 1000000L};
  while (::nanosleep(&remaining, &remaining) != 0 && errno == EINTR) {
  }
}

}  // namespace platform
