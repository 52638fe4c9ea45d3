#include "platform/system.h"
#include "platform/win32/win32.h"

namespace platform {

const bool kExitCodeIsWide = true;

const char* const kProcessAccessAdvice = "";

void PauseMilliseconds(int milliseconds) {
  if (milliseconds > 0) ::Sleep(static_cast<DWORD>(milliseconds));
}

}  // namespace platform
