// Ctrl+C is SIGINT: the handler notes it and writes a byte into a pipe of its own, which a pause
// waits on, so that the pause ends at once whichever thread took the signal.

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>

#include "platform/interrupt.h"

namespace platform {
namespace {

volatile sig_atomic_t interrupted = 0;
int wakeReader = -1;
int wakeWriter = -1;

void NoteInterrupt(int) {
  const int savedErrno = errno;
  interrupted = 1;
  if (wakeWriter >= 0) {
    const char byte = 1;
    // A full pipe holds a wake-up already.
    static_cast<void>(::write(wakeWriter, &byte, 1));
  }
  errno = savedErrno;
}

}  // namespace

void CatchInterrupts() {
  if (wakeReader < 0) {
    int ends[2];
    if (::pipe(ends) == 0) {
      for (const int end : ends) {
        ::fcntl(end, F_SETFD, FD_CLOEXEC);
        ::fcntl(end, F_SETFL, O_NONBLOCK);
      }
      wakeReader = ends[0];
      wakeWriter = ends[1];
    }
  }
  struct sigaction action {};
  action.sa_handler = NoteInterrupt;
  sigemptyset(&action.sa_mask);
  action.sa_flags = SA_RESTART;  // other calls go on as if nothing happened
  ::sigaction(SIGINT, &action, nullptr);
}

bool PauseUnlessInterrupted(int milliseconds) {
  using Clock = std::chrono::steady_clock;
  const Clock::time_point end = Clock::now() + std::chrono::milliseconds(milliseconds);
  while (interrupted == 0) {
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(end - Clock::now());
    if (left.count() <= 0) break;
    if (wakeReader < 0) {
      // No pipe: a signal still cuts the sleep short.
      const timespec pause{static_cast<time_t>(left.count() / 1000),
                           static_cast<long>(left.count() % 1000) * 1000000L};
      ::nanosleep(&pause, nullptr);
      continue;
    }
    pollfd wake{wakeReader, POLLIN, 0};
    ::poll(&wake, 1, static_cast<int>(left.count()));
  }
  return interrupted == 0;
}

}  // namespace platform
