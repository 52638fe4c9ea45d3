#pragma once
// Ctrl+C as a request to stop waiting, for a program that waits on purpose: once it catches
// interrupts, Ctrl+C (on Windows also Ctrl+Break) no longer ends it but is noted, and a pause
// ends at once.

namespace platform {

// From now on Ctrl+C is noted instead of ending the program.
void CatchInterrupts();

// Pauses up to `milliseconds` (none for 0); false as soon as Ctrl+C has been pressed since
// CatchInterrupts, also before the pause began.
bool PauseUnlessInterrupted(int milliseconds);

}  // namespace platform
