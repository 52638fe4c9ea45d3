#pragma once
// Places where the emulated main RAM may begin, and which of them are provably one memory seen
// through several views (an emulator may map its RAM more than once, a write through any view
// changes all).

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "locator/live_ram.h"
#include "platform/process.h"

namespace locator {

// Something found in the emulator's memory (a marker, a piece of the game's code) at `Address`,
// in `Region`, from which the main RAM would begin at `RamStart`.
struct Find {
  std::uint64_t RamStart = 0;
  std::uint64_t Address = 0;
  platform::MemoryRegion Region;
  Surroundings Seen = Surroundings::NotJudged;
};

// The finds of a walk: those of the region being read are kept apart, and count only once the
// whole region was read.
class StagedFinds {
 public:
  void Stage(Find find) { staged_.push_back(std::move(find)); }
  // The whole region was read.
  void Commit() {
    committed_.insert(committed_.end(), staged_.begin(), staged_.end());
    staged_.clear();
  }
  // Some of the region could not be read.
  void Drop() { staged_.clear(); }
  const std::vector<Find>& Committed() const { return committed_; }

 private:
  std::vector<Find> staged_;
  std::vector<Find> committed_;
};

// Whether the 2 MiB at two RAM starts read the same, twice over; false when a read fails.
using SameContents = std::function<bool(std::uint64_t ramStart, std::uint64_t otherRamStart)>;

// Two finds are one memory when the system says so: two shared views of one file at the same
// file offset (Linux), or two views of sections whose 2 MiB read the same (Windows).
bool ProvablySameMemory(const Find& a, const Find& b, const SameContents& sameContents);

struct Candidate {
  std::uint64_t RamStart = 0;
  Find Origin;
  // The lowest RAM start of the memory this is a view of; nullopt for that lowest view itself.
  std::optional<std::uint64_t> MirrorOf;
};

struct CandidateGroups {
  std::vector<Candidate> Candidates;  // by address, one per RAM start
  std::size_t Memories = 0;           // how many distinct memories they are
  // Where the finds were judged by their surroundings: the lowest view of the one memory that is
  // the live RAM, 0 when no memory or more than one may be.
  std::optional<std::uint64_t> LiveRam;
};

// Sorts the finds by RAM start (one per start) and groups the mirrors.
CandidateGroups GroupCandidates(std::vector<Find> finds, const SameContents& sameContents);

// Whether the memory at `ramStart` changed while it was watched (the live RAM of a running
// emulator does, a copy does not); false when it cannot be read.
using ChangesWhileWatched = std::function<bool(std::uint64_t ramStart)>;

// The lowest views of the memories that hold the kernel area and are no copy of the file.
std::vector<const Candidate*> KernelAreaMemories(const CandidateGroups& groups);

// Judges the grouped finds: the live RAM is the one memory whose finds hold the kernel area; of
// several such memories (a copy of the whole RAM beside it), the one alone that changes while
// watched (`changes` may be left empty); otherwise none.
void ChooseLiveRam(CandidateGroups& groups, const ChangesWhileWatched& changes);

// The live RAM where the finds were judged; otherwise the lowest RAM start when all candidates are
// one memory. 0 when there is none or when some are not provably the same.
std::uint64_t ResultOf(const CandidateGroups& groups);

// The note of a candidate in the listing: "mirror of <address>"; of judged finds "main RAM" for
// the live RAM, "copy of the file" and "copy" for the others; of the others "copy" where several
// memories were found, "main RAM" for the one memory found.
std::string NoteOf(const Candidate& candidate, const CandidateGroups& groups,
                   const std::function<std::string(std::uint64_t)>& formatAddress);

// The markers' rule: both markers' finds collapse into one find each when they are provably one
// memory; then the start find is the result when the end find lies 2 MiB - 16 bytes after it.
std::uint64_t MarkerResult(const std::vector<Find>& starts, const std::vector<Find>& ends,
                           const SameContents& sameContents);

// The start finds that have an end find 2 MiB - 16 bytes after them, as candidates.
std::vector<Find> MarkerCandidates(const std::vector<Find>& starts, const std::vector<Find>& ends);

}  // namespace locator
