#pragma once
// Memory of the running process laid out as the tests need it: pages that other processes meet
// as a target's (no access, unreadable, untouched, mirrored views). Only test programs link it.

#include <cstddef>
#include <cstdint>
#include <vector>

namespace test_support {

// One page of fresh memory that can be neither read nor written, kept for the rest of the run;
// nullptr when none can be had. Test helpers use it to show how a reader meets such a page.
void* AllocateNoAccessPage();

// `size` bytes of fresh memory that a query from another process reports as committed (Windows:
// committed, no access; Linux: a readable mapping of an empty file), yet every read of it from
// outside fails (not under Wine, which reads another process past its page protection). Kept for
// the rest of the run; nullptr when none can be had.
void* AllocateUnreadableRegion(std::size_t size);

// `size` bytes of fresh, private, readable and writable memory, all zeros and not yet touched:
// the system gives the process a page only when it is first written. One region of its own
// (POSIX: one mapping). Kept for the rest of the run; nullptr when none can be had.
void* AllocateFreshMemory(std::size_t size);

// As AllocateFreshMemory, at the highest free addresses of the process (Windows: MEM_TOP_DOWN;
// Linux places new mappings from the top already). A large address aware 32-bit Windows process
// on 64-bit Windows so gets memory above 2 GiB, a 64-bit one above 4 GiB.
void* AllocateFreshMemoryAtTop(std::size_t size);

// `count` regions of one page each, every one a region of its own in the process's map. Kept for
// the rest of the run; false when they cannot all be had.
bool AllocateSmallRegions(std::size_t count);

// A memory file of `size` bytes (Linux: a memfd; Windows: a section in the paging file), whose
// pages can be seen through several views. -1 when none can be had.
std::intptr_t CreateMemoryFile(std::size_t size);

// A view of `size` bytes of the memory file from `offset` on (a multiple of 64 KiB), readable and
// writable, a region of its own that never merges with a neighbour. nullptr when it cannot be had.
void* MapMemoryFileView(std::intptr_t file, std::size_t offset, std::size_t size);

// One memory file of `size` bytes (Linux: memfd_create; Windows: a section backed by the paging
// file) mapped `views` times, each view readable and writable, as emulators map their RAM at
// several addresses; a write through any view shows in all. Kept for the rest of the run; empty
// when they cannot be had.
std::vector<unsigned char*> MapMemoryFileViews(std::size_t size, int views);

}  // namespace test_support
