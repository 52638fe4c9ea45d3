#include "patcher/check_pass.h"

#include <cstring>
#include <limits>
#include <memory>
#include <new>
#include <optional>
#include <string>
#include <system_error>
#include <utility>

#include "patcher/buffer.h"
#include "patcher/open_files.h"
#include "patcher/target_access.h"
#include "patcher/text_utils.h"
#include "platform/file_stream.h"
#include "platform/files.h"

namespace patcher {

namespace {

using StreamPtr = std::unique_ptr<platform::FileStream>;
using Block = Buffer;

// a + b, or nullopt when the sum does not fit in 64 bits.
std::optional<std::int64_t> CheckedSum(std::int64_t a, std::int64_t b) {
  using Limits = std::numeric_limits<std::int64_t>;
  if (b > 0 ? a > Limits::max() - b : a < Limits::min() - b) return std::nullopt;
  return a + b;
}

// a < b + size, exact for any a and b and a non-negative size.
bool StartsBeforeEndOf(std::int64_t a, std::int64_t b, std::int64_t size) {
  if (a < b) return true;
  return static_cast<std::uint64_t>(a) - static_cast<std::uint64_t>(b) <
         static_cast<std::uint64_t>(size);
}

// Opens a source for reading while others may not change it.
Step<StreamPtr> OpenSource(RunContext& run, const std::string& name) {
  OpenedStream stream = OpenSourceToCompare(name);
  if (!stream) {
    return FailToOpen(run, name, stream.Error(), kSourceRole, {Outcome::kCannotOpenSource, {name}});
  }
  return std::move(*stream);
}

// A backup is a regular file: a FIFO or a device under a backup's name is no backup.
void NoteMissingBackups(CheckResult& result, const SourceEntry& entry) {
  for (int number = 0; number < 10; ++number) {
    if (platform::TypeOf(BackupName(entry, number)) != platform::FileType::Regular) {
      result.BackupPresent[static_cast<std::size_t>(number)] = false;
    }
  }
}

// A source as the message of an overlap names it.
std::string Described(const SourceEntry& entry) {
  return Quoted(entry.Name) + " (offset: " + std::to_string(entry.Offset) +
         ", size: " + std::to_string(entry.Size) + ")";
}

// Both sources with the target bytes each would cover, on standard error.
void ExplainOverlap(RunContext& run, std::int64_t baseOffset, const SourceEntry& current,
                    const SourceEntry& earlier) {
  auto covers = [&](const SourceEntry& entry) {
    const std::int64_t first = baseOffset + entry.Offset;
    return Quoted(entry.Name) + " (target bytes " + std::to_string(first) + " to " +
           std::to_string(first + entry.Size - 1) + ")";
  };
  run.Out.Explain("the sources " + covers(earlier) + " and " + covers(current) +
                  " would both write some bytes of the target; correct an offset in the patch "
                  "data file.");
}

// Compares the entry with every earlier one. Returns whether any overlaps it; outside forced mode
// the first overlapping one ends the run.
Step<bool> CheckOverlaps(RunContext& run, const PatchPlan& plan, std::size_t index) {
  const SourceEntry& current = plan.Sources[index];
  bool overlaps = false;
  for (std::size_t earlier = 0; earlier < index; ++earlier) {
    const SourceEntry& other = plan.Sources[earlier];
    if (!SourcesOverlap(current.Offset, current.Size, other.Offset, other.Size)) continue;
    if (!run.Options.ForcedMode) {
      ExplainOverlap(run, plan.BaseOffset, current, other);
      return Failed{Outcome::kSourcesOverlap, {Described(current), Described(other)}};
    }
    overlaps = true;
  }
  return overlaps;
}

void PrintCheckLine(RunContext& run, const SourceEntry& entry, std::int64_t address) {
  Screen& out = run.Out;
  std::string name = Quoted(entry.Name);
  if (run.Options.TwoPatches()) name.append(1, '/').append(Quoted(entry.Name2));
  out.Paint(LightCyan, "   Check: ");
  out.Paint(White, name + " (size: " + std::to_string(entry.Size) + ") to " +
                       std::to_string(address) + " - ");
  out.ResetColor();
}

void PrintVerdict(Screen& out, std::uint16_t color, std::string_view verdict) {
  out.Paint(color, verdict);
  out.EndLine();
}

bool SameBytes(const Block& a, const Block& b, std::int64_t size) {
  return std::memcmp(a.get(), b.get(), static_cast<std::size_t>(size)) == 0;
}

// Whether the target holds the source, compared piece by piece; the comparison stops at the
// first difference. The stream is left at its start again, for a later copy. The target bytes
// read are noted in `check`: of a file target every one, so that a commit notices a change
// anywhere in what it overwrites; a process's memory is read no further than needed. nullopt when
// the target refused a read.
std::optional<bool> TargetHoldsSource(Screen& out, ResolvedTarget& targetBytes,
                                      platform::FileStream& stream, std::int64_t address,
                                      std::int64_t size, SourceCheck& check) {
  Block target = AllocateChunkBuffer(size);
  Block source = AllocateChunkBuffer(size);
  bool equal = true;
  bool refused = false;
  ForEachChunk(size, [&](std::int64_t offset, std::int64_t count) {
    if (!TargetRead(out, targetBytes, target.get(), address + offset, count)) {
      refused = true;
      return false;
    }
    check.SeenDigest = ContinueDigest(check.SeenDigest, target.get(), count);
    check.SeenBytes += count;
    if (equal) {
      Must(stream.ReadExact(source.get(), count));
      equal = SameBytes(target, source, count);
    }
    return equal || targetBytes.IsFile();
  });
  if (refused) return std::nullopt;
  Must(stream.Seek(0));
  return equal;
}

// False when the target refused a read.
bool CompareSinglePatch(RunContext& run, ResolvedTarget& target, const SourceEntry& entry,
                        StreamPtr stream, bool overlapMark, std::int64_t address,
                        SourceCheck& check, CheckResult& result) {
  Screen& out = run.Out;
  const std::optional<bool> holds =
      TargetHoldsSource(out, target, *stream, address, entry.Size, check);
  if (!holds) return false;
  check.Differs = !*holds;
  if (!check.Differs) {
    PrintVerdict(out, Yellow, "equal");
    if (!run.Options.ForcedMode) return true;  // the stream closes: nothing to write
  } else {
    result.NoChanges = false;
    if (overlapMark) {
      PrintVerdict(out, LightCyan, "overlap");
    } else {
      PrintVerdict(out, LightGreen, "OK");
    }
  }
  result.ChangeBytes += entry.Size;
  check.Write = true;
  check.Stream = std::move(stream);
  return true;
}

// The target and the two sources, compared piece by piece over the whole size; nullopt when the
// target refused a read.
std::optional<TwoPatchVerdict> CompareThree(Screen& out, ResolvedTarget& targetBytes,
                                            const SourceEntry& entry, SourceCheck& check,
                                            std::int64_t address) {
  Block target = AllocateChunkBuffer(entry.Size);
  Block first = AllocateChunkBuffer(entry.Size);
  Block second = AllocateChunkBuffer(entry.Size);
  bool sourcesEqual = true;
  bool holdsFirst = true;
  bool holdsSecond = true;
  const bool read = ForEachChunk(entry.Size, [&](std::int64_t offset, std::int64_t count) {
    if (!TargetRead(out, targetBytes, target.get(), address + offset, count)) return false;
    check.SeenDigest = ContinueDigest(check.SeenDigest, target.get(), count);
    check.SeenBytes += count;
    Must(check.Stream->ReadExact(first.get(), count));
    Must(check.Stream2->ReadExact(second.get(), count));
    sourcesEqual = sourcesEqual && SameBytes(first, second, count);
    holdsFirst = holdsFirst && SameBytes(target, first, count);
    holdsSecond = holdsSecond && SameBytes(target, second, count);
    return true;
  });
  if (!read) return std::nullopt;
  Must(check.Stream->Seek(0));
  Must(check.Stream2->Seek(0));
  if (sourcesEqual) return TwoPatchVerdict::kEqual;
  if (holdsFirst) return TwoPatchVerdict::kFirst;
  if (holdsSecond) return TwoPatchVerdict::kSecond;
  return TwoPatchVerdict::kNone;
}

std::optional<TwoPatchVerdict> CompareTwoPatches(Screen& out, ResolvedTarget& target,
                                                 const SourceEntry& entry, SourceCheck& check,
                                                 std::int64_t address) {
  const std::optional<TwoPatchVerdict> verdict = CompareThree(out, target, entry, check, address);
  if (!verdict) return std::nullopt;
  switch (*verdict) {
    case TwoPatchVerdict::kEqual:
      PrintVerdict(out, LightRed, "equal");
      break;
    case TwoPatchVerdict::kFirst:
      PrintVerdict(out, LightGreen, "first");
      break;
    case TwoPatchVerdict::kSecond:
      PrintVerdict(out, Yellow, "second");
      break;
    case TwoPatchVerdict::kNone:
      PrintVerdict(out, LightMagenta, "none");
      break;
  }
  return verdict;
}

Step<SourceCheck> CheckSource(RunContext& run, PatchPlan& plan, ResolvedTarget& target,
                              std::size_t index, CheckResult& result) {
  SourceEntry& entry = plan.Sources[index];
  const bool twoPatch = run.Options.TwoPatches();
  SourceCheck check;
  NoteMissingBackups(result, entry);

  Step<StreamPtr> opened = OpenSource(run, entry.Name);
  if (opened.Ended()) return opened.End();
  StreamPtr stream = std::move(*opened);
  const std::int64_t size = Must(stream->Size());
  StreamPtr stream2;
  if (twoPatch) {
    Step<StreamPtr> opened2 = OpenSource(run, entry.Name2);
    if (opened2.Ended()) return opened2.End();
    stream2 = std::move(*opened2);
    const std::int64_t size2 = Must(stream2->Size());
    if (size2 != size) {
      return Failed{Outcome::kPatchSizesDiffer,
                    {entry.Name, entry.Name2, std::to_string(size), std::to_string(size2)}};
    }
  }

  // A file target must hold the whole source; any target address and end must fit in 64 bits.
  const std::optional<std::int64_t> address = CheckedSum(plan.BaseOffset, entry.Offset);
  const std::optional<std::int64_t> end = address ? CheckedSum(*address, size) : std::nullopt;
  const std::optional<std::int64_t> targetSize = target.Bytes->Size();
  if (!end || (targetSize && *end > *targetSize)) {
    return Failed{Outcome::kWrongSizeOrOffset,
                  {std::to_string(size), std::to_string(entry.Offset), entry.Name}};
  }
  entry.Size = size;
  const Step<bool> overlapMark = CheckOverlaps(run, plan, index);
  if (overlapMark.Ended()) return overlapMark.End();

  PrintCheckLine(run, entry, *address);
  if (size == 0) {
    PrintVerdict(run.Out, LightMagenta, "skipped");
    return check;  // both streams close here
  }

  const std::string what = std::to_string(entry.Offset) + " " + entry.Name;
  const Ending failed = FailOnError({Outcome::kSourceCheckFailed, {what}}, [&] {
    if (!twoPatch) {
      return CompareSinglePatch(run, target, entry, std::move(stream), *overlapMark, *address,
                                check, result);
    }
    // Whichever patch is chosen, its source is written whole.
    check.Write = true;
    check.Stream = std::move(stream);
    check.Stream2 = std::move(stream2);
    const std::optional<TwoPatchVerdict> verdict =
        CompareTwoPatches(run.Out, target, entry, check, *address);
    if (verdict) result.TwoPatch = NextTwoPatchState(result.TwoPatch, *verdict);
    return verdict.has_value();
  });
  if (failed) return failed;
  return check;
}

}  // namespace

TwoPatchState NextTwoPatchState(TwoPatchState state, TwoPatchVerdict verdict) {
  using enum TwoPatchState;
  switch (verdict) {
    case TwoPatchVerdict::kEqual:
      return kLastSourcesEqual;
    case TwoPatchVerdict::kNone:
      return kMixed;
    case TwoPatchVerdict::kFirst:
      return state == kNothingCompared || state == kTargetHoldsFirst ? kTargetHoldsFirst : kMixed;
    case TwoPatchVerdict::kSecond:
      return state == kNothingCompared || state == kTargetHoldsSecond ? kTargetHoldsSecond : kMixed;
  }
  return kMixed;
}

int CheckResult::BackupCount() const {
  int count = 0;
  for (bool present : BackupPresent) count += present ? 1 : 0;
  return count;
}

bool SourcesOverlap(std::int64_t offset, std::int64_t size, std::int64_t otherOffset,
                    std::int64_t otherSize) {
  return StartsBeforeEndOf(offset, otherOffset, otherSize) &&
         StartsBeforeEndOf(otherOffset, offset, size);
}

Step<CheckResult> CheckSources(RunContext& run, PatchPlan& plan, ResolvedTarget& target) {
  CheckResult result;
  run.Out.EndLine();
  result.BackupPresent.fill(true);
  for (std::size_t index = 0; index < plan.Sources.size(); ++index) {
    Step<SourceCheck> check = CheckSource(run, plan, target, index, result);
    if (check.Ended()) return check.End();
    result.Sources.push_back(std::move(*check));
  }
  run.Out.EndLine();
  return result;
}

}  // namespace patcher
