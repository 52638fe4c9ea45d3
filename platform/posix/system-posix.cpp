#include <time.h>

#include <cerrno>

#include "platform/system.h"

namespace platform {

const bool kExitCodeIsWide = false;

void PauseMilliseconds(int milliseconds) {
  if (milliseconds <= 0) return;
  timespec remaining{milliseconds / 1000, static_cast<long>(milliseconds % 1000) * 1000000L};
  while (::nanosleep(&remaining, &remaining) != 0 && errno == EINTR) {
  }
}

}  // namespace platform
