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
#include "patcher/exits.h"
#include "patcher/open_files.h"
#include "patcher/steps.h"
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
StreamPtr OpenSource(RunContext& run, const std::string& name) {
  OpenedStream stream = OpenSourceToCompare(name);
  if (!stream) {
    FailToOpen(run, name, stream.Error(), kSourceRole, "can`t open source file: " + Quoted(name));
  }
  return std::move(*stream);
}

// A backup is a regular file: a FIFO or a device under a backup's name is no backup.
void NoteMissingBackups(CheckResult& result, const files& entry) {
  for (int number = 0; number < 10; ++number) {
    if (platform::TypeOf(BackupName(entry, number)) != platform::FileType::Regular) {
      result.BackupPresent[static_cast<std::size_t>(number)] = false;
    }
  }
}

std::string OverlapMessage(const files& current, const files& earlier) {
  auto describe = [](const files& entry) {
    return Quoted(entry.Name) + " (offset: " + std::to_string(entry.Offset) +
           ", size: " + std::to_string(entry.Size) + ")";
  };
  return "overlaping\ndata \n\t" + describe(current) + "\nand \n\t" + describe(earlier) + " !";
}

// Both sources with the target bytes each would cover, on standard error.
void ExplainOverlap(RunContext& run, std::int64_t baseOffset, const files& current,
                    const files& earlier) {
  auto covers = [&](const files& entry) {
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
bool CheckOverlaps(RunContext& run, const PatchPlan& plan, std::size_t index) {
  const files& current = plan.Sources[index];
  bool overlaps = false;
  for (std::size_t earlier = 0; earlier < index; ++earlier) {
    const files& other = plan.Sources[earlier];
    if (!SourcesOverlap(current.Offset, current.Size, other.Offset, other.Size)) continue;
    if (!run.Options.ForcedMode) {
      ExplainOverlap(run, plan.BaseOffset, current, other);
      Fail(run, OverlapMessage(current, other));
    }
    overlaps = true;
  }
  return overlaps;
}

void PrintCheckLine(RunContext& run, const files& entry, std::int64_t address) {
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
// anywhere in what it overwrites; a process's memory is read no further than needed.
bool TargetHoldsSource(Screen& out, ResolvedTarget& targetBytes, platform::FileStream& stream,
                       std::int64_t address, std::int64_t size, SourceCheck& check) {
  Block target = AllocateChunkBuffer(size);
  Block source = AllocateChunkBuffer(size);
  bool equal = true;
  ForEachChunk(size, [&](std::int64_t offset, std::int64_t count) {
    TargetRead(out, targetBytes, target.get(), address + offset, count);
    check.SeenDigest = ContinueDigest(check.SeenDigest, target.get(), count);
    check.SeenBytes += count;
    if (equal) {
      Must(stream.ReadExact(source.get(), count));
      equal = SameBytes(target, source, count);
    }
    return equal || targetBytes.IsFile();
  });
  Must(stream.Seek(0));
  return equal;
}

void CompareSinglePatch(RunContext& run, ResolvedTarget& target, const files& entry,
                        StreamPtr stream, bool overlapMark, std::int64_t address,
                        SourceCheck& check, CheckResult& result) {
  Screen& out = run.Out;
  check.Differs = !TargetHoldsSource(out, target, *stream, address, entry.Size, check);
  if (!check.Differs) {
    PrintVerdict(out, Yellow, "equal");
    if (!run.Options.ForcedMode) return;  // the stream closes: nothing to write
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
}

// The target and the two sources, compared piece by piece over the whole size.
TwoPatchVerdict CompareThree(Screen& out, ResolvedTarget& targetBytes, const files& entry,
                             SourceCheck& check, std::int64_t address) {
  Block target = AllocateChunkBuffer(entry.Size);
  Block first = AllocateChunkBuffer(entry.Size);
  Block second = AllocateChunkBuffer(entry.Size);
  bool sourcesEqual = true;
  bool holdsFirst = true;
  bool holdsSecond = true;
  ForEachChunk(entry.Size, [&](std::int64_t offset, std::int64_t count) {
    TargetRead(out, targetBytes, target.get(), address + offset, count);
    check.SeenDigest = ContinueDigest(check.SeenDigest, target.get(), count);
    check.SeenBytes += count;
    Must(check.Stream->ReadExact(first.get(), count));
    Must(check.Stream2->ReadExact(second.get(), count));
    sourcesEqual = sourcesEqual && SameBytes(first, second, count);
    holdsFirst = holdsFirst && SameBytes(target, first, count);
    holdsSecond = holdsSecond && SameBytes(target, second, count);
    return true;
  });
  Must(check.Stream->Seek(0));
  Must(check.Stream2->Seek(0));
  if (sourcesEqual) return TwoPatchVerdict::kEqual;
  if (holdsFirst) return TwoPatchVerdict::kFirst;
  if (holdsSecond) return TwoPatchVerdict::kSecond;
  return TwoPatchVerdict::kNone;
}

TwoPatchVerdict CompareTwoPatches(Screen& out, ResolvedTarget& target, const files& entry,
                                  SourceCheck& check, std::int64_t address) {
  const TwoPatchVerdict verdict = CompareThree(out, target, entry, check, address);
  switch (verdict) {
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

SourceCheck CheckSource(RunContext& run, PatchPlan& plan, ResolvedTarget& target, std::size_t index,
                        CheckResult& result) {
  files& entry = plan.Sources[index];
  const bool twoPatch = run.Options.TwoPatches();
  SourceCheck check;
  NoteMissingBackups(result, entry);

  StreamPtr stream = OpenSource(run, entry.Name);
  const std::int64_t size = Must(stream->Size());
  StreamPtr stream2;
  if (twoPatch) {
    stream2 = OpenSource(run, entry.Name2);
    const std::int64_t size2 = Must(stream2->Size());
    if (size2 != size) {
      Fail(run, "patches are different - " + Quoted(entry.Name) +
                    " (size: " + std::to_string(size) + ") and " + Quoted(entry.Name2) +
                    " (size: " + std::to_string(size2) + ")");
    }
  }

  // A file target must hold the whole source; any target address and end must fit in 64 bits.
  const std::optional<std::int64_t> address = CheckedSum(plan.BaseOffset, entry.Offset);
  const std::optional<std::int64_t> end = address ? CheckedSum(*address, size) : std::nullopt;
  const std::optional<std::int64_t> targetSize = target.Bytes->Size();
  if (!end || (targetSize && *end > *targetSize)) {
    Fail(run, "wrong size (" + std::to_string(size) + ") or offset (" +
                  std::to_string(entry.Offset) + ") with source: " + Quoted(entry.Name));
  }
  entry.Size = size;
  const bool overlapMark = CheckOverlaps(run, plan, index);

  PrintCheckLine(run, entry, *address);
  if (size == 0) {
    PrintVerdict(run.Out, LightMagenta, "skipped");
    return check;  // both streams close here
  }

  const std::string what = std::to_string(entry.Offset) + " " + entry.Name;
  FailOnError(run, "something was wrong with " + Quoted(what), [&] {
    if (twoPatch) {
      // Whichever patch is chosen, its source is written whole.
      check.Write = true;
      check.Stream = std::move(stream);
      check.Stream2 = std::move(stream2);
      const TwoPatchVerdict verdict = CompareTwoPatches(run.Out, target, entry, check, *address);
      result.TwoPatch = NextTwoPatchState(result.TwoPatch, verdict);
    } else {
      CompareSinglePatch(run, target, entry, std::move(stream), overlapMark, *address, check,
                         result);
    }
  });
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

CheckResult CheckSources(RunContext& run, PatchPlan& plan, ResolvedTarget& target) {
  CheckResult result;
  run.Out.EndLine();
  result.BackupPresent.fill(true);
  for (std::size_t index = 0; index < plan.Sources.size(); ++index) {
    result.Sources.push_back(CheckSource(run, plan, target, index, result));
  }
  run.Out.EndLine();
  return result;
}

}  // namespace patcher
