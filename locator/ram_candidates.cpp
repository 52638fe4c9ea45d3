/*
 * Reduces many finds to one RAM address, or to 0 when they do not settle on one. GroupCandidates
 * sorts them, makes the lowest view of each memory its leader and marks the later views as
 * mirrors. For finds judged by their surroundings, ChooseLiveRam then sets LiveRam, which has to
 * happen before ResultOf and NoteOf, since both consult it. MarkerResult does without that step:
 * it groups start and end finds separately and compares the two results.
 */
#include "locator/ram_candidates.h"

#include <algorithm>

#include "locator/marker_scan.h"

namespace locator {
namespace {

std::uint64_t FileOffsetAt(const Find& find) {
  // A region that maps file offset 0x1000 at base 0x7000 holds address 0x7200 at file offset
  // 0x1200.
  return find.Region.Mapping.Offset + (find.Address - find.Region.Base);
}

bool SameFileView(const Find& a, const Find& b) {
  const platform::MappingIdentity& x = a.Region.Mapping;
  const platform::MappingIdentity& y = b.Region.Mapping;
  return x.Shared && y.Shared && x.Inode != 0 && x.Device == y.Device && x.Inode == y.Inode &&
         FileOffsetAt(a) == FileOffsetAt(b);
}

}  // namespace

bool ProvablySameMemory(const Find& a, const Find& b, const SameContents& sameContents) {
  if (a.RamStart == b.RamStart) return true;
  if (SameFileView(a, b)) return true;
  // The comparison of contents comes last and needs two mapped views, because equal bytes in
  // ordinary memory may be a mere copy.
  return a.Region.Mapping.MappedView && b.Region.Mapping.MappedView && sameContents &&
         sameContents(a.RamStart, b.RamStart);
}

CandidateGroups GroupCandidates(std::vector<Find> finds, const SameContents& sameContents) {
  std::sort(finds.begin(), finds.end(),
            [](const Find& a, const Find& b) { return a.RamStart < b.RamStart; });
  finds.erase(std::unique(finds.begin(), finds.end(),
                          [](const Find& a, const Find& b) { return a.RamStart == b.RamStart; }),
              finds.end());
  CandidateGroups groups;
  // Points into finds, which must not change from here on. As finds ascend, the first leader that
  // fits is the lowest view.
  std::vector<const Find*> leaders;
  for (const Find& find : finds) {
    Candidate candidate{find.RamStart, find, std::nullopt};
    const auto leader = std::find_if(leaders.begin(), leaders.end(), [&](const Find* lowest) {
      return ProvablySameMemory(*lowest, find, sameContents);
    });
    if (leader == leaders.end()) {
      leaders.push_back(&find);
    } else {
      candidate.MirrorOf = (*leader)->RamStart;
    }
    groups.Candidates.push_back(candidate);
  }
  groups.Memories = leaders.size();
  return groups;
}

std::vector<const Candidate*> KernelAreaMemories(const CandidateGroups& groups) {
  std::vector<const Candidate*> memories;
  for (const Candidate& candidate : groups.Candidates) {
    if (!candidate.MirrorOf && candidate.Origin.Seen == Surroundings::KernelArea) {
      memories.push_back(&candidate);
    }
  }
  return memories;
}

void ChooseLiveRam(CandidateGroups& groups, const ChangesWhileWatched& changes) {
  std::vector<const Candidate*> live = KernelAreaMemories(groups);
  // A lone memory is accepted without being watched; several without a watcher all stay, which
  // gives 0 below.
  if (live.size() > 1 && changes) {
    std::erase_if(live, [&](const Candidate* memory) { return !changes(memory->RamStart); });
  }
  // A stored 0 differs from an empty LiveRam: the finds were judged without a clear winner, so
  // ResultOf returns 0 instead of falling back to a single memory.
  groups.LiveRam = live.size() == 1 ? live.front()->RamStart : 0;
}

std::uint64_t ResultOf(const CandidateGroups& groups) {
  if (groups.LiveRam) return *groups.LiveRam;
  return groups.Memories == 1 ? groups.Candidates.front().RamStart : 0;
}

std::string NoteOf(const Candidate& candidate, const CandidateGroups& groups,
                   const std::function<std::string(std::uint64_t)>& formatAddress) {
  if (candidate.MirrorOf) return "mirror of " + formatAddress(*candidate.MirrorOf);
  if (groups.LiveRam) {
    if (candidate.RamStart == *groups.LiveRam) return "main RAM";
    return candidate.Origin.Seen == Surroundings::FileCopy ? "copy of the file" : "copy";
  }
  return groups.Memories > 1 ? "copy" : "main RAM";
}

std::uint64_t MarkerResult(const std::vector<Find>& starts, const std::vector<Find>& ends,
                           const SameContents& sameContents) {
  const CandidateGroups start = GroupCandidates(starts, sameContents);
  const CandidateGroups end = GroupCandidates(ends, sameContents);
  if (start.Memories != 1 || end.Memories != 1) return 0;
  // Both lowest views imply the same RAM start when the end marker lies where it belongs.
  return ResultOf(start) == ResultOf(end) ? ResultOf(start) : 0;
}

std::vector<Find> MarkerCandidates(const std::vector<Find>& starts, const std::vector<Find>& ends) {
  std::vector<Find> candidates;
  for (const Find& start : starts) {
    const bool bounded = std::any_of(ends.begin(), ends.end(), [&](const Find& end) {
      // The difference is unsigned, so an end below the start wraps to a huge value and fails. A
      // start at 0x10000000 needs its end at 0x101FFFF0.
      return end.Address - start.Address == kMainRamSize - kMarkerLength;
    });
    if (bounded) candidates.push_back(start);
  }
  return candidates;
}

}  // namespace locator
