// Ctrl+C and Ctrl+Break reach a console program as control events, each on a thread of its own:
// the handler notes the event and sets an event object, which a pause waits on.

#include "platform/interrupt.h"
#include "platform/win32/win32.h"

namespace platform {
namespace {

volatile LONG interrupted = 0;
HANDLE wake = nullptr;

BOOL WINAPI NoteInterrupt(DWORD event) {
  if (event != CTRL_C_EVENT && event != CTRL_BREAK_EVENT) return FALSE;  // the system's way
  ::InterlockedExchange(&interrupted, 1);
  if (wake != nullptr) ::SetEvent(wake);
  return TRUE;
}

}  // namespace

void CatchInterrupts() {
  if (wake == nullptr) wake = ::CreateEventW(nullptr, TRUE, FALSE, nullptr);
  ::SetConsoleCtrlHandler(NoteInterrupt, TRUE);
}

bool PauseUnlessInterrupted(int milliseconds) {
  if (::InterlockedCompareExchange(&interrupted, 0, 0) != 0) return false;
  if (milliseconds > 0) {
    if (wake != nullptr) {
      ::WaitForSingleObject(wake, static_cast<DWORD>(milliseconds));
    } else {
      ::Sleep(static_cast<DWORD>(milliseconds));
    }
  }
  return ::InterlockedCompareExchange(&interrupted, 0, 0) == 0;
}

}  // namespace platform
