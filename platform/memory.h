#pragma once
// Memory of the running process that other processes may look at.

namespace platform {

// One page of fresh memory that can be neither read nor written, kept for the rest of the run;
// nullptr when none can be had. Test helpers use it to show how a reader meets such a page.
void* AllocateNoAccessPage();

}  // namespace platform
