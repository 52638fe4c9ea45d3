// The /proc process backend, run against this test process and a child of it.

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/mman.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <vector>

#include "platform/process.h"
#include "tests/support/memory.h"

namespace {

using platform::ProcessEntry;

// Gives a local pointer as the 64-bit number that the memory calls take. It needs no translation,
// because these tests open their own process.
std::uint64_t AddressOf(const void* pointer) {
  return reinterpret_cast<std::uintptr_t>(pointer);
}

// Opens this test process with just the given access bits. Null means that opening failed, so the
// tests assert on it before they use the memory; on success the caller owns it.
std::unique_ptr<platform::ProcessMemory> OpenSelf(std::uint32_t access) {
  platform::OpenedProcess opened =
      platform::OpenProcessMemory(platform::CurrentProcessId(), access);
  if (!opened) return nullptr;
  return std::move(*opened);
}

// A child that only waits to be killed, started after this process.
class SleepingChild {
 public:
  // The child gets 0 from fork and never leaves this constructor, so it cannot go on to run the
  // test body a second time.
  SleepingChild() : pid_(::fork()) {
    if (pid_ == 0) {
      // pause returns after a handled signal, so the loop puts the child back to sleep.
      for (;;) ::pause();
    }
  }
  ~SleepingChild() {
    // A failed fork leaves -1, and kill(-1, SIGKILL) would hit every process this user may signal,
    // so nothing below may run then. For a real child, waitpid after the kill reaps it, so that no
    // zombie stays in the process table.
    if (pid_ <= 0) return;
    ::kill(pid_, SIGKILL);
    ::waitpid(pid_, nullptr, 0);
  }
  std::uint32_t Id() const { return static_cast<std::uint32_t>(pid_); }

 private:
  pid_t pid_;
};

// Gives the index of the first entry with this id, or -1 if there is none. The result is signed
// for that reason; callers check it before they cast it to an index.
std::ptrdiff_t PositionOf(const std::vector<ProcessEntry>& list, std::uint32_t id) {
  const auto found = std::find_if(list.begin(), list.end(),
                                  [&](const ProcessEntry& entry) { return entry.Id == id; });
  return found == list.end() ? -1 : found - list.begin();
}

TEST(LinuxProcesses, ListsThisProcessByExecutableNameAndLaterProcessesBehindIt) {
  // The child must exist before the list is taken, as the test looks for both processes in it and
  // compares their positions.
  SleepingChild child;
  ASSERT_GT(child.Id(), 0u);
  const platform::ProcessList list = platform::ListProcesses();
  ASSERT_TRUE(list) << list.Error().message();
  const std::ptrdiff_t self = PositionOf(*list, platform::CurrentProcessId());
  const std::ptrdiff_t later = PositionOf(*list, child.Id());
  ASSERT_GE(self, 0);
  ASSERT_GE(later, 0);
  EXPECT_LT(self, later);
  // The link holds the full path of the executable, of which the list keeps the file name. The
  // child was forked without an exec, so it still runs the same file and must show the same name.
  const std::string exeName = std::filesystem::read_symlink("/proc/self/exe").filename().string();
  EXPECT_EQ((*list)[static_cast<std::size_t>(self)].ExeName, exeName);
  EXPECT_EQ((*list)[static_cast<std::size_t>(later)].ExeName, exeName);
  // Process 1 started before everything else.
  EXPECT_EQ(list->front().Id, 1u);
}

TEST(LinuxProcesses, ReadsAndWritesMemoryAtTheExactAddress) {
  std::array<unsigned char, 64> block{};
  // Each byte holds its own index, so a read shows where it really began: 8 bytes from offset 10
  // must be 10 to 17.
  for (std::size_t i = 0; i < block.size(); ++i) block[i] = static_cast<unsigned char>(i);
  auto memory = OpenSelf(platform::kProcessVmOperation | platform::kProcessVmRead |
                         platform::kProcessVmWrite);
  ASSERT_NE(memory, nullptr);

  std::array<unsigned char, 8> read{};
  ASSERT_EQ(memory->Read(AddressOf(block.data() + 10), read.data(), read.size()).Bytes, 8u);
  EXPECT_EQ(read, (std::array<unsigned char, 8>{10, 11, 12, 13, 14, 15, 16, 17}));

  const std::array<unsigned char, 3> patch = {0xAA, 0xBB, 0xCC};
  ASSERT_EQ(memory->Write(AddressOf(block.data() + 20), patch.data(), patch.size()).Bytes, 3u);
  // The patch covers bytes 20 to 22. Bytes 19 and 23 are its neighbours and must keep their
  // values, which shows a write that is shifted or too long.
  EXPECT_EQ(block[19], 19);
  EXPECT_EQ(block[20], 0xAA);
  EXPECT_EQ(block[22], 0xCC);
  EXPECT_EQ(block[23], 23);
}

TEST(LinuxProcesses, ReadAccessAloneCannotWrite) {
  unsigned char byte = 5;
  // Opening with read access succeeds; the refusal comes at the write, as a count of 0 bytes with
  // the target unchanged.
  auto memory = OpenSelf(platform::kProcessVmRead);
  ASSERT_NE(memory, nullptr);
  const unsigned char other = 9;
  EXPECT_EQ(memory->Write(AddressOf(&byte), &other, 1).Bytes, 0u);
  EXPECT_EQ(byte, 5);
}

TEST(LinuxProcesses, OpeningAProcessThatDoesNotExistFails) {
  // Process id 0 has no entry under /proc, so the open itself must fail, with an error that
  // compares equal to the portable code.
  const platform::OpenedProcess opened = platform::OpenProcessMemory(0, platform::kProcessVmRead);
  EXPECT_FALSE(opened);
  EXPECT_EQ(opened.Error(), std::errc::no_such_process);
}

// Two fresh pages: the first readable and writable, the second as `secondProtection` says.
class TwoPages {
 public:
  // Both pages come from one mmap call, which makes them neighbours; two separate mappings could
  // lie anywhere. Only the second page then changes its protection.
  explicit TwoPages(int secondProtection)
      : page_(static_cast<std::size_t>(::sysconf(_SC_PAGESIZE))),
        base_(::mmap(nullptr, 2 * page_, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1,
                     0)) {
    if (base_ != MAP_FAILED) ::mprotect(Second(), page_, secondProtection);
  }
  ~TwoPages() {
    if (base_ != MAP_FAILED) ::munmap(base_, 2 * page_);
  }
  // To be asserted before Second() is used: after a failed mmap that address would be computed
  // from MAP_FAILED.
  bool Mapped() const { return base_ != MAP_FAILED; }
  unsigned char* Second() const { return static_cast<unsigned char*>(base_) + page_; }

 private:
  // Must stay declared before base_: members are initialized in this order, and the mmap call for
  // base_ already uses the page size.
  std::size_t page_;
  void* base_;
};

// The mem file would reach any mapped page; protection is kept as Windows keeps it.
TEST(LinuxProcesses, KeepsOffPagesThatTheProtectionForbids) {
  auto memory = OpenSelf(platform::kProcessVmOperation | platform::kProcessVmRead |
                         platform::kProcessVmWrite);
  ASSERT_NE(memory, nullptr);
  std::array<unsigned char, 16> buffer{};

  auto* noAccess = static_cast<unsigned char*>(test_support::AllocateNoAccessPage());
  ASSERT_NE(noAccess, nullptr);
  // Read and write rights were both granted at the open, so the 0 bytes here come from the page's
  // protection and not from the access bits.
  EXPECT_EQ(memory->Read(AddressOf(noAccess), buffer.data(), buffer.size()).Bytes, 0u);
  EXPECT_EQ(memory->Write(AddressOf(noAccess), buffer.data(), buffer.size()).Bytes, 0u);

  // A transfer that runs into a forbidden page stops at its border.
  TwoPages guarded(PROT_NONE);
  ASSERT_TRUE(guarded.Mapped());
  // The transfer starts 8 bytes before the border and asks for 16, so 8 lie in the open page and 8
  // in the forbidden one. The count must be the partial 8, not 0 and not 16.
  EXPECT_EQ(memory->Read(AddressOf(guarded.Second()) - 8, buffer.data(), buffer.size()).Bytes, 8u);
  EXPECT_EQ(memory->Write(AddressOf(guarded.Second()) - 8, buffer.data(), buffer.size()).Bytes, 8u);

  // A read-only page can be read but not written.
  TwoPages readOnly(PROT_READ);
  ASSERT_TRUE(readOnly.Mapped());
  EXPECT_EQ(memory->Read(AddressOf(readOnly.Second()), buffer.data(), buffer.size()).Bytes, 16u);
  const std::array<unsigned char, 4> patch = {1, 2, 3, 4};
  EXPECT_EQ(memory->Write(AddressOf(readOnly.Second()), patch.data(), patch.size()).Bytes, 0u);
  // A fresh anonymous page reads as zeros, so a 0 here shows that the first patch byte, 1, did not
  // arrive.
  EXPECT_EQ(readOnly.Second()[0], 0);

  // Unmapped addresses and those beyond the mem file's signed offsets transfer nothing.
  EXPECT_EQ(memory->Read(0, buffer.data(), buffer.size()).Bytes, 0u);
  // This is 2 to the power of 63, the first value that a signed 64-bit offset cannot hold; the
  // address after it has the top bit set too.
  EXPECT_EQ(memory->Read(0x8000000000000000u, buffer.data(), buffer.size()).Bytes, 0u);
  EXPECT_EQ(memory->Read(0xffffffffff600000u, buffer.data(), buffer.size()).Bytes, 0u);
}

// What a reader meets in a region that is in use but cannot be read: committed, yet a read fails.
TEST(LinuxProcesses, AnUnreadableRegionIsCommittedButReadsNothing) {
  constexpr std::size_t kSize = 3 * 1024 * 1024;
  const void* unreadable = test_support::AllocateUnreadableRegion(kSize);
  ASSERT_NE(unreadable, nullptr);
  auto memory = OpenSelf(platform::kProcessVmRead | platform::kProcessQueryInformation);
  ASSERT_NE(memory, nullptr);

  // The map is a temporary that is gone after this statement; the checks below use only the region
  // held in the result.
  const platform::Result<platform::MemoryRegion> region =
      memory->Map()->Query(AddressOf(unreadable));
  ASSERT_TRUE(region) << region.Error().message();
  EXPECT_EQ(region->Base, AddressOf(unreadable));
  EXPECT_EQ(region->Size, kSize);
  EXPECT_EQ(region->State, platform::RegionState::Committed);
  std::vector<unsigned char> buffer(kSize);
  EXPECT_EQ(memory->Read(AddressOf(unreadable), buffer.data(), kSize).Bytes, 0u);
}

TEST(LinuxProcesses, QueryFindsTheMappingOfAnAddress) {
  auto memory = OpenSelf(platform::kProcessVmRead | platform::kProcessQueryInformation);
  ASSERT_NE(memory, nullptr);
  const auto block = std::make_unique<std::array<unsigned char, 4096>>();
  const std::uint64_t address = AddressOf(block->data());

  // Has to be allocated before the map is taken below, or the query for it would not find this
  // page.
  const std::uint64_t noAccess = AddressOf(test_support::AllocateNoAccessPage());
  // A picture of the map: what is mapped later is not in it.
  const std::unique_ptr<platform::MemoryMap> map = memory->Map();
  const platform::Result<platform::MemoryRegion> heap = map->Query(address);
  ASSERT_TRUE(heap) << heap.Error().message();
  EXPECT_EQ(heap->State, platform::RegionState::Committed);
  // The block shares its mapping with other heap data, so the region may begin before it and end
  // behind it. Only containment can be checked, not equal bounds.
  EXPECT_LE(heap->Base, address);
  EXPECT_GE(heap->Base + heap->Size, address + block->size());

  const platform::Result<platform::MemoryRegion> reserved = map->Query(noAccess);
  ASSERT_TRUE(reserved) << reserved.Error().message();
  // A page without access counts as reserved, while the region in the test above counts as
  // committed although it cannot be read either. The state therefore cannot be told from a failed
  // read.
  EXPECT_EQ(reserved->State, platform::RegionState::Reserved);
  EXPECT_LE(reserved->Base, noAccess);

  // The lowest page is never mapped; the walk ends behind the last mapping.
  const platform::Result<platform::MemoryRegion> low = map->Query(0);
  ASSERT_TRUE(low) << low.Error().message();
  EXPECT_EQ(low->State, platform::RegionState::Free);
  EXPECT_EQ(low->Base, 0u);
  EXPECT_GT(map->HighestApplicationAddress(), address);
  // The highest address is itself outside the last mapping. Asking for it must give a free region
  // and not an error, so that a walk over the map ends cleanly.
  const platform::Result<platform::MemoryRegion> past =
      map->Query(map->HighestApplicationAddress());
  ASSERT_TRUE(past) << past.Error().message();
  EXPECT_EQ(past->State, platform::RegionState::Free);
}

// Pages of private anonymous memory that were never touched need no read; pages of a memory file
// may hold data through another view, so they are always read.
TEST(LinuxProcesses, NamesTheNeverTouchedPagesOfPrivateAnonymousMemoryOnly) {
  const std::size_t page = static_cast<std::size_t>(::sysconf(_SC_PAGESIZE));
  auto* fresh = static_cast<unsigned char*>(test_support::AllocateFreshMemory(8 * page));
  ASSERT_NE(fresh, nullptr);
  // One byte is enough to touch a whole page, wherever in the page it lies: here pages 2 and 5 of
  // the eight.
  fresh[2 * page] = 1;
  fresh[5 * page + 7] = 1;
  const std::intptr_t file = test_support::CreateMemoryFile(4 * page);
  ASSERT_NE(file, -1);
  auto* written = static_cast<unsigned char*>(test_support::MapMemoryFileView(file, 0, 4 * page));
  auto* other = static_cast<unsigned char*>(test_support::MapMemoryFileView(file, 0, 4 * page));
  ASSERT_NE(written, nullptr);
  ASSERT_NE(other, nullptr);
  // Only the first view is written; the second one stays untouched until the read at the end.
  written[0] = 1;

  auto memory = OpenSelf(platform::kProcessVmRead | platform::kProcessQueryInformation);
  ASSERT_NE(memory, nullptr);
  const std::unique_ptr<platform::MemoryMap> map = memory->Map();
  const std::uint64_t base = AddressOf(fresh);
  const platform::Result<platform::MemoryRegion> region = map->Query(base);
  ASSERT_TRUE(region) << region.Error().message();
  // The touched pages 2 and 5 split the block into three ranges with exclusive ends: pages 0 to 1,
  // 3 to 4 and 6 to 7. Neighbouring untouched pages are joined into one range.
  EXPECT_EQ(memory->NeverTouched(*region, base, 8 * page),
            (std::vector<platform::AddressRange>{{base, base + 2 * page},
                                                 {base + 3 * page, base + 5 * page},
                                                 {base + 6 * page, base + 8 * page}}));
  // The request begins 100 bytes into page 0 and ends 100 bytes into page 1, both untouched. The
  // answer is cut to the request and not widened to page borders.
  EXPECT_EQ(memory->NeverTouched(*region, base + 100, page),
            (std::vector<platform::AddressRange>{{base + 100, base + page + 100}}));

  // The other view of the memory file never touched its pages, yet they hold what was written.
  const platform::Result<platform::MemoryRegion> view = map->Query(AddressOf(other));
  ASSERT_TRUE(view) << view.Error().message();
  EXPECT_TRUE(view->Mapping.Shared);
  EXPECT_NE(view->Mapping.Inode, 0u);
  // An empty list means that no page may be skipped. The read below shows why: this view delivers
  // the 1 that was stored through the other one.
  EXPECT_EQ(memory->NeverTouched(*view, AddressOf(other), 4 * page).size(), 0u);
  unsigned char byte = 0;
  EXPECT_EQ(memory->ReadWithin(*map, AddressOf(other), &byte, 1).Bytes, 1u);
  EXPECT_EQ(byte, 1);
}

}  // namespace
