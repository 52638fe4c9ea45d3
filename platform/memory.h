#pragma once
// Memory of the running process that other processes may look at.

#include <cstddef>
#include <vector>

namespace platform {

// One page of fresh memory that can be neither read nor written, kept for the rest of the run;
// nullptr when none can be had. Test helpers use it to show how a reader meets such a page.
void* AllocateNoAccessPage();

// `size` bytes of fresh memory that a query from another process reports as committed (Windows:
// committed, no access; POSIX: a readable mapping of an empty file), yet every read of it from
// outside fails (not under Wine, which reads another process past its page protection). Kept for
// the rest of the run; nullptr when none can be had.
void* AllocateUnreadableRegion(std::size_t size);

// One memory file of `size` bytes (POSIX: memfd_create; Windows: a section backed by the paging
// file) mapped `views` times, each view readable and writable, as emulators map their RAM at
// several addresses; a write through any view shows in all. Kept for the rest of the run; empty
// when they cannot be had.
std::vector<unsigned char*> MapMemoryFileViews(std::size_t size, int views);

}  // namespace platform
