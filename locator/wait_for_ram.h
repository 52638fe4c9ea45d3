#pragma once
// --wait, for scripts that start the emulator and the game and then patch: the search again every
// half second until the main RAM is found, the time is up or Ctrl+C ends the wait.

#include "locator/arguments.h"
#include "locator/locate.h"
#include "locator/locator_run.h"
#include "platform/console.h"

namespace locator {

// Between two searches.
inline constexpr int kWaitPauseMilliseconds = 500;

// Searches as Locate does, until a search finds the main RAM or `arguments.WaitSeconds` have
// passed since the first began; returns that search's result, and writes its output ("Err!"
// lines) and its explanations as a single search would. The searches before it stay silent,
// but for the first one's explanations, which say at once what is missing. A name that no
// process answers to yet is waited for: no other process is searched in its place, since
// whichever was started last is as good as any other. Ctrl+C, during a search or a pause, ends
// the wait with nothing found and no output on `out`.
Located LocateWaiting(const Arguments& arguments, platform::Console& out,
                      const LocatorServices& services);

}  // namespace locator
