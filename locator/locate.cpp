/*
 * Finds the address of the console's main RAM inside another process. Locate loads the executable
 * if one is named, chooses and opens the process, then takes one of two routes: by the game's code
 * or, without an executable, by markers. Both pass a RegionSearch to Walk and group its finds into
 * candidates, with SameContentsIn telling mirrors from separate memories. The route by code also
 * calls ChooseLiveRam, which gets ChangesIn as its means of watching a memory. Failures are
 * explained where they occur, and a search that cannot go on returns an empty result.
 */
#include "locator/locate.h"

#include <algorithm>
#include <exception>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "disc/image_file.h"
#include "locator/cd_image.h"
#include "locator/code_search.h"
#include "locator/explain.h"
#include "locator/game_file_error.h"
#include "locator/process_finder.h"

namespace locator {
namespace {

constexpr std::uint32_t kScanAccess = platform::kProcessQueryInformation | platform::kProcessVmRead;
// Where the end marker begins, so that its last byte is also the last byte of the RAM.
constexpr std::uint64_t kEndMarkerOffset = kMainRamSize - kMarkerLength;
// How often a memory is looked at again before it counts as unchanging.
constexpr int kWatchLooks = 3;

struct Target {
  std::uint32_t Id = 0;
  std::string Name;
  std::string Described() const { return Name + " (id " + std::to_string(Id) + ")"; }
};

// The game's executable, or why there is none (the system's error or a GameFileError), which
// standard error has been told already.
platform::Result<PsxExecutable> LoadExecutable(const std::string& file, const Explainer& explain) {
  disc::Result<disc::OpenedImage> source = disc::OpenImage(file);
  if (!source) {
    const disc::Failure& why = source.Why();
    // The system's message is used for a file that cannot be read; other failures are put into
    // words by the disc library. Either way the caller gets kUnreadable, since the detail has been
    // told by then.
    if (why.Error == disc::DiscError::kUnreadable) {
      explain("cannot open \"" + file + "\": " + why.System.message());
    } else {
      explain("\"" + file + "\": " + disc::Describe(why));
    }
    return make_error_code(GameFileError::kUnreadable);
  }
  platform::Result<PsxExecutable> executable = LoadGameExecutable(*source->File, source->DataStart);
  if (!executable) {
    explain("\"" + file + "\": " + DescribeRefusal(executable.Error(), executable.Context()));
  }
  return executable;
}

// "; the closest listed names: ..." where the list has any, for a name that matched none.
std::string ClosestNamesNote(const std::string& typed, const LocatorServices& services) {
  // Both a missing ListProcesses and a failed listing end in an empty note: the hint is an extra
  // and does not change what happens to the search.
  const platform::ProcessList processes =
      services.ListProcesses ? services.ListProcesses()
                             : platform::ProcessList(std::vector<platform::ProcessEntry>());
  if (!processes) return "";
  const std::vector<std::string> closest = ClosestNames(*processes, typed);
  return closest.empty() ? "" : "; the closest listed names: " + Listed(closest);
}

// The process to scan, or no_such_process (explained already) where there is none to scan.
platform::Result<Target> ChooseProcess(const std::string& name, const LocatorServices& services,
                                       NameFallback fallback, const Explainer& explain) {
  const std::string typed = TrimmedName(name);
  Target target{0, name};
  // The name goes in as typed and is read afterwards as that of the process chosen, together with
  // its id. An id of 0 means that there is no process.
  target.Id = services.FindProcess(target.Name);
  if (target.Id == 0) {
    explain("no process to scan: the process list is empty or cannot be had");
    return std::make_error_code(std::errc::no_such_process);
  }
  // An id alone does not prove a match, so the process is checked against the typed name. A match
  // is scanned without a word; an empty name accepts the last listed process. A name that matched
  // nothing is refused with NameFallback::None and otherwise gives way to that last process, with
  // a line that says so.
  if (NameMatches({target.Id, target.Name}, typed)) return target;
  if (typed.empty()) {
    explain("no name given: scanning the last listed process, " + target.Described());
    return target;
  }
  if (fallback == NameFallback::None) {
    explain("no running process has the executable name or process id \"" + typed + "\"" +
            ClosestNamesNote(typed, services));
    return std::make_error_code(std::errc::no_such_process);
  }
  explain("no process matched \"" + typed + "\": scanning the last listed process, " +
          target.Described() + ", instead" + ClosestNamesNote(typed, services));
  return target;
}

// The process's memory, or why it cannot be read (explained already).
platform::OpenedProcess OpenTarget(const Target& target, const LocatorServices& services,
                                   const Explainer& explain) {
  platform::OpenedProcess memory = services.OpenProcess(target.Id, kScanAccess);
  if (memory) return memory;
  explain("cannot open " + target.Described() + " to read its memory: " + memory.Error().message());
  // The advice is optional and follows the error as a line of its own.
  if (!services.ProcessAccessAdvice.empty()) explain(services.ProcessAccessAdvice);
  return memory;
}

// Passes the regions on to a search and explains those that cannot be read.
class ExplainedSearch final : public RegionSearch {
 public:
  ExplainedSearch(RegionSearch& search, const Explainer& explain)
      : search_(search), explain_(explain) {}
  void Search(const platform::MemoryRegion& region, const Piece& piece) override {
    search_.Search(region, piece);
  }
  void Commit(const platform::MemoryRegion& region) override { search_.Commit(region); }
  void Unreadable(const platform::MemoryRegion& region, const platform::Transfer& read) override {
    // The wrapped search hears of the failure first, so finds staged from this region are dropped
    // before the line is written.
    search_.Unreadable(region, read);
    std::string line = "Err!: the region " + RangeText(region.Base, region.Size) +
                       " could not be read in full (" + std::to_string(read.Bytes) + " of " +
                       std::to_string(region.Size) + " bytes)";
    // A short read may come without an error code; then the byte counts are all there is to tell.
    if (read.Error) line += ": " + read.Error.message();
    explain_(line);
  }

 private:
  RegionSearch& search_;
  const Explainer& explain_;
};

// Every marker seen, from the regions that were read in full.
class MarkerFinds final : public RegionSearch {
 public:
  explicit MarkerFinds(std::uint64_t mask) : mask_(mask) {}
  void Search(const platform::MemoryRegion& region, const Piece& piece) override {
    const auto found = [&](std::size_t marker, std::uint64_t address) {
      const bool start = marker == kStartOfMainRam;
      // Both kinds of marker are turned into the RAM start they imply, which lets the two lists be
      // paired. An end marker that ends right before 0x30200000 gives 0x30000000, the same as a
      // start marker found at 0x30000000.
      const std::uint64_t ramStart = (address - (start ? 0 : kEndMarkerOffset)) & mask_;
      (start ? starts_ : ends_).Stage({ramStart, address & mask_, region});
    };
    FindMarkersInBytes(piece.Bytes, piece.Length, piece.Starts, piece.Address, found);
  }
  void Commit(const platform::MemoryRegion&) override {
    starts_.Commit();
    ends_.Commit();
  }
  void Unreadable(const platform::MemoryRegion&, const platform::Transfer&) override {
    starts_.Drop();
    ends_.Drop();
  }
  const std::vector<Find>& Starts() const { return starts_.Committed(); }
  const std::vector<Find>& Ends() const { return ends_.Committed(); }

 private:
  std::uint64_t mask_;
  StagedFinds starts_;
  StagedFinds ends_;
};

// Two views of sections are one memory when their 2 MiB read the same, twice over.
SameContents SameContentsIn(platform::ProcessMemory& memory) {
  // The function returned keeps a reference to `memory`, so it must not outlive the open process.
  // A failed read counts as different, and so does a byte that changes between the reading of `a`
  // and of `b`, even in a true mirror. False therefore means "not proven", not "separate".
  return [&memory](std::uint64_t a, std::uint64_t b) {
    std::vector<unsigned char> first(kMainRamSize);
    std::vector<unsigned char> second(kMainRamSize);
    // One equal round may be chance between two memories that are alike at that moment; the second
    // gives a running game the opportunity to part them.
    for (int round = 0; round < 2; ++round) {
      if (!memory.Read(a, first.data(), kMainRamSize).MovedAll(kMainRamSize)) return false;
      if (!memory.Read(b, second.data(), kMainRamSize).MovedAll(kMainRamSize)) return false;
      if (first != second) return false;
    }
    return true;
  };
}

// Where each candidate's thing lies that was found: `offset` bytes after its RAM start.
std::string Places(const CandidateGroups& groups, std::uint64_t offset) {
  std::vector<std::string> addresses;
  for (const Candidate& candidate : groups.Candidates) {
    addresses.push_back(AddressText(candidate.RamStart + offset));
  }
  return Listed(addresses);
}

// `offset` leads from the RAM start back to what was found, so that the line names the address of
// the marker or the code itself: 0 for the start marker, kEndMarkerOffset for the end marker,
// RamOffset for the code.
void ExplainRepeats(const std::string& what, const CandidateGroups& groups, std::uint64_t offset,
                    const Explainer& explain) {
  if (groups.Candidates.size() < 2) return;
  std::string line = what + " found " + std::to_string(groups.Candidates.size()) + " times, at " +
                     Places(groups, offset) + ": ";
  line += groups.Memories == 1
              ? "mirrors of one memory"
              : std::to_string(groups.Memories) + " memories that are not provably the same";
  explain(line);
}

void ExplainFound(std::uint64_t result, const CandidateGroups& groups, const Explainer& explain) {
  const auto lowest = std::find_if(groups.Candidates.begin(), groups.Candidates.end(),
                                   [result](const Candidate& c) { return c.RamStart == result; });
  // A result that is no candidate's RAM start has no region to name, so nothing is said.
  if (lowest == groups.Candidates.end()) return;
  std::string line = "main RAM found at " + AddressText(result) + ", in the region " +
                     RangeText(lowest->Origin.Region.Base, lowest->Origin.Region.Size);
  // Counts the candidates tied to this very result, not the mirrors of another memory.
  const auto mirrors = std::count_if(groups.Candidates.begin(), groups.Candidates.end(),
                                     [result](const Candidate& c) { return c.MirrorOf == result; });
  if (mirrors > 0) {
    line += ", with " + std::to_string(mirrors) + " mirror" + (mirrors > 1 ? "s" : "");
  }
  explain(line);
}

// The walk; a failure ends it, and what was found until then counts.
void Walk(platform::ProcessMemory& memory, platform::Console& out, RegionSearch& finds,
          std::uint64_t pieceSize, const Explainer& explain) {
  ExplainedSearch search(finds, explain);
  // Caught here and not left to Locate, whose handlers end in an empty result: the caller can
  // still group and judge the finds committed before the failure.
  try {
    if (const platform::Result<void> walked = ScanMemory(memory, out, search, pieceSize); !walked) {
      explain("the walk over the memory stopped early: write to standard output: " +
              walked.Error().message());
    }
  } catch (const std::exception& failure) {
    explain(std::string("the walk over the memory stopped early: ") + failure.what());
  }
}

Located LocateByMarkers(platform::ProcessMemory& memory, platform::Console& out,
                        const Target& target, const LocatorServices& services,
                        const Explainer& explain) {
  MarkerFinds finds(services.HostAddressMask);
  Walk(memory, out, finds, services.PieceSize, explain);
  const SameContents same = SameContentsIn(memory);
  // Starts and ends are grouped apart for these two lines, so that the two markers of one RAM do
  // not count as a repeat.
  ExplainRepeats("the start marker", GroupCandidates(finds.Starts(), same), 0, explain);
  ExplainRepeats("the end marker", GroupCandidates(finds.Ends(), same), kEndMarkerOffset, explain);
  Located located;
  located.Groups = GroupCandidates(MarkerCandidates(finds.Starts(), finds.Ends()), same);
  located.Result = MarkerResult(finds.Starts(), finds.Ends(), same);
  // 0 stands for no result. The reasons are tried from the plainest on: no marker at all, then
  // markers that yield no candidate. Where there are candidates but no result, this chain adds
  // nothing.
  if (located.Result != 0) {
    ExplainFound(located.Result, located.Groups, explain);
  } else if (finds.Starts().empty() && finds.Ends().empty()) {
    explain("no marker found in the memory of " + target.Described() +
            "; is KESTUL.EXE running in it?");
  } else if (located.Groups.Candidates.empty()) {
    explain("the markers found do not bound 2 MiB of RAM");
  }
  return located;
}

// Whether the 2 MiB at a RAM start read differently after a wait, looked at a few times.
ChangesWhileWatched ChangesIn(platform::ProcessMemory& memory, const std::function<void()>& wait) {
  // Without a way to wait nothing can be watched, and the caller gets an empty function.
  if (!wait) return {};
  return [&memory, wait](std::uint64_t ramStart) {
    std::vector<unsigned char> before(kMainRamSize);
    std::vector<unsigned char> after(kMainRamSize);
    if (!memory.Read(ramStart, before.data(), kMainRamSize).MovedAll(kMainRamSize)) return false;
    // Each look is compared with the first reading, not with the look before. A change seen at the
    // second look returns true after two waits; three equal looks take all three waits and give
    // false. A failed read gives false too, so false does not prove that the memory stands still.
    for (int look = 0; look < kWatchLooks; ++look) {
      wait();
      if (!memory.Read(ramStart, after.data(), kMainRamSize).MovedAll(kMainRamSize)) return false;
      if (after != before) return true;
    }
    return false;
  };
}

// What the surroundings of the finds showed, where more than the live RAM was found or none.
void ExplainJudgement(const CandidateGroups& groups, const Explainer& explain) {
  std::vector<std::string> fileCopies;
  std::vector<std::string> otherCopies;
  for (const Candidate& candidate : groups.Candidates) {
    // A mirror is covered by the memory it mirrors, and the live RAM is no copy.
    if (candidate.MirrorOf || candidate.RamStart == groups.LiveRam) continue;
    (candidate.Origin.Seen == Surroundings::FileCopy ? fileCopies : otherCopies)
        .push_back(AddressText(candidate.RamStart));
  }
  if (!fileCopies.empty()) {
    explain("a copy of the file (its header or disc sectors in front of the text), not the RAM: " +
            Listed(fileCopies));
  }
  const std::size_t kernelAreas = KernelAreaMemories(groups).size();
  // otherCopies takes in whatever is not a file copy, also memories that do hold the gates. With
  // two or more of those the line would be untrue for some of them, so it is left out and the next
  // message speaks instead.
  if (!otherCopies.empty() && kernelAreas <= 1) {
    explain("without the console's kernel call gates at RAM 0xA0, 0xB0 and 0xC0, a copy: " +
            Listed(otherCopies));
  }
  // Several memories hold the gates and a LiveRam of 0 names none of them, so the user is told why
  // there is no answer.
  if (kernelAreas > 1 && groups.LiveRam == 0u) {
    explain(std::to_string(kernelAreas) +
            " memories hold the console's kernel call gates and are not provably the same, and "
            "not one of them alone changed while watched (is the emulator paused?)");
  } else if (kernelAreas == 0 && !groups.Candidates.empty()) {
    explain(
        "the game's code was found in copies only, none is the console's RAM; has the game "
        "started yet?");
  }
}

Located LocateByCode(platform::ProcessMemory& memory, platform::Console& out, const Target& target,
                     const PsxExecutable& executable, const std::vector<std::size_t>& windows,
                     const LocatorServices& services, const Explainer& explain) {
  CodeSearch finds(executable, windows, services.HostAddressMask);
  Walk(memory, out, finds, services.PieceSize, explain);
  const SameContents same = SameContentsIn(memory);
  Located located;
  // The order matters. Finds are confirmed against the whole text before they are grouped, because
  // a comparison of two RAM starts can read 2 MiB from each, twice. ChooseLiveRam has to work on
  // the groups before ResultOf and ExplainJudgement read them.
  located.Groups = GroupCandidates(ConfirmedFinds(finds.Finds(), executable, memory), same);
  ChooseLiveRam(located.Groups, ChangesIn(memory, services.WaitWhileWatching));
  located.Result = ResultOf(located.Groups);
  ExplainRepeats("the game's code", located.Groups, executable.RamOffset(), explain);
  ExplainJudgement(located.Groups, explain);
  // Candidates that gave no result are left to ExplainJudgement above; the second branch is for a
  // walk after which no find was confirmed.
  if (located.Result != 0) {
    ExplainFound(located.Result, located.Groups, explain);
  } else if (located.Groups.Candidates.empty()) {
    explain("the game's code was not found in the memory of " + target.Described() +
            "; is that game running in it?");
  }
  return located;
}

}  // namespace

Located Locate(const Arguments& arguments, platform::Console& out, const LocatorServices& services,
               NameFallback fallback) {
  const Explainer explain(services.Explain);
  try {
    std::optional<PsxExecutable> executable;
    std::vector<std::size_t> windows;
    // The file is checked before a process is chosen, so a bad one ends the search without any
    // process being opened. With no file named, `executable` stays empty, which selects the
    // markers further down.
    if (!arguments.ExeFile.empty()) {
      platform::Result<PsxExecutable> loaded = LoadExecutable(arguments.ExeFile, explain);
      if (!loaded) return {};
      executable = std::move(*loaded);
      platform::Result<std::vector<std::size_t>> chosen = ChooseWindows(*executable);
      if (!chosen) {
        explain("\"" + arguments.ExeFile +
                "\": " + DescribeRefusal(chosen.Error(), chosen.Context()));
        return {};
      }
      windows = std::move(*chosen);
    }
    const platform::Result<Target> target =
        ChooseProcess(arguments.Name, services, fallback, explain);
    if (!target) return {};
    // Locate owns the open process. The searches and the functions that compare and watch memory
    // hold mere references to it, and they end before it does.
    const platform::OpenedProcess memory = OpenTarget(*target, services, explain);
    if (!memory) return {};
    if (executable) {
      return LocateByCode(**memory, out, *target, *executable, windows, services, explain);
    }
    return LocateByMarkers(**memory, out, *target, services, explain);
  } catch (const std::exception& failure) {
    // Allocations can throw as well, with buffers of 2 MiB in use. The caller then gets an
    // explanation and an empty Located, not the exception.
    explain(std::string("the search stopped: ") + failure.what());
  } catch (...) {
    explain("the search stopped");
  }
  return {};
}

}  // namespace locator
