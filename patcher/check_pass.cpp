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
StreamPtr OpenSource(RunState& state, const std::string& name) {
  OpenedStream stream = OpenSourceToCompare(name);
  if (!stream) {
    FailToOpen(state, name, stream.Error(), kSourceRole, "can`t open source file: " + Quoted(name));
  }
  return std::move(*stream);
}

// A backup is a regular file: a FIFO or a device under a backup's name is no backup.
void NoteMissingBackups(RunState& state, const files& entry) {
  for (int number = 0; number < 10; ++number) {
    if (platform::TypeOf(BackupName(entry, number)) != platform::FileType::Regular) {
      state.BackupPresent[static_cast<std::size_t>(number)] = false;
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

// Compares the entry with every earlier one. Returns whether any overlaps it; outside forced mode
// the first overlapping one ends the run.
bool CheckOverlaps(RunState& state, std::size_t index) {
  const files& current = state.Sources[index];
  bool overlaps = false;
  for (std::size_t earlier = 0; earlier < index; ++earlier) {
    const files& other = state.Sources[earlier];
    if (!SourcesOverlap(current.Offset, current.Size, other.Offset, other.Size)) continue;
    if (!state.ForcedMode) Fail(state, OverlapMessage(current, other));
    overlaps = true;
  }
  return overlaps;
}

void PrintCheckLine(RunState& state, const files& entry, std::int64_t address) {
  Screen& out = state.Out;
  std::string name = Quoted(entry.Name);
  if (!state.SecondPatchFile.empty()) name.append(1, '/').append(Quoted(entry.Name2));
  out.Paint(LightCyan, "   Check: ");
  out.Paint(White, name + " (size: " + std::to_string(entry.Size) + ") to " +
                       std::to_string(address) + " - ");
  out.ResetColor();
}

void PrintVerdict(RunState& state, std::uint16_t color, std::string_view verdict) {
  state.Out.Paint(color, verdict);
  state.Out.EndLine();
}

bool SameBytes(const Block& a, const Block& b, std::int64_t size) {
  return std::memcmp(a.get(), b.get(), static_cast<std::size_t>(size)) == 0;
}

// Whether the target holds the source, compared piece by piece; stops at the first difference.
// The stream is left at its start again, for a later copy.
bool TargetHoldsSource(RunState& state, platform::FileStream& stream, std::int64_t address,
                       std::int64_t size) {
  Block target = AllocateChunkBuffer(size);
  Block source = AllocateChunkBuffer(size);
  const bool equal = ForEachChunk(size, [&](std::int64_t offset, std::int64_t count) {
    TargetRead(state, target.get(), address + offset, count);
    Must(stream.ReadExact(source.get(), count));
    return SameBytes(target, source, count);
  });
  Must(stream.Seek(0));
  return equal;
}

void CompareSinglePatch(RunState& state, files& entry, StreamPtr& stream, bool overlapMark,
                        std::int64_t address) {
  if (TargetHoldsSource(state, *stream, address, entry.Size)) {
    PrintVerdict(state, Yellow, "equal");
    if (!state.ForcedMode) return;  // the stream closes: nothing to write
  } else {
    state.NoChanges = false;
    if (overlapMark) {
      PrintVerdict(state, LightCyan, "overlap");
    } else {
      PrintVerdict(state, LightGreen, "OK");
    }
  }
  state.ChangeBytes += entry.Size;
  entry.Stream = std::move(stream);
}

// The target and the two sources, compared piece by piece over the whole size.
TwoPatchVerdict CompareThree(RunState& state, files& entry, std::int64_t address) {
  Block target = AllocateChunkBuffer(entry.Size);
  Block first = AllocateChunkBuffer(entry.Size);
  Block second = AllocateChunkBuffer(entry.Size);
  bool sourcesEqual = true;
  bool holdsFirst = true;
  bool holdsSecond = true;
  ForEachChunk(entry.Size, [&](std::int64_t offset, std::int64_t count) {
    TargetRead(state, target.get(), address + offset, count);
    Must(entry.Stream->ReadExact(first.get(), count));
    Must(entry.Stream2->ReadExact(second.get(), count));
    sourcesEqual = sourcesEqual && SameBytes(first, second, count);
    holdsFirst = holdsFirst && SameBytes(target, first, count);
    holdsSecond = holdsSecond && SameBytes(target, second, count);
    return true;
  });
  Must(entry.Stream->Seek(0));
  Must(entry.Stream2->Seek(0));
  if (sourcesEqual) return TwoPatchVerdict::kEqual;
  if (holdsFirst) return TwoPatchVerdict::kFirst;
  if (holdsSecond) return TwoPatchVerdict::kSecond;
  return TwoPatchVerdict::kNone;
}

void CompareTwoPatches(RunState& state, files& entry, std::int64_t address) {
  const TwoPatchVerdict verdict = CompareThree(state, entry, address);
  switch (verdict) {
    case TwoPatchVerdict::kEqual:
      PrintVerdict(state, LightRed, "equal");
      break;
    case TwoPatchVerdict::kFirst:
      PrintVerdict(state, LightGreen, "first");
      break;
    case TwoPatchVerdict::kSecond:
      PrintVerdict(state, Yellow, "second");
      break;
    case TwoPatchVerdict::kNone:
      PrintVerdict(state, LightMagenta, "none");
      break;
  }
  state.TwoPatchState = NextTwoPatchState(state.TwoPatchState, verdict);
}

void CheckSource(RunState& state, std::size_t index) {
  files& entry = state.Sources[index];
  const bool twoPatch = !state.SecondPatchFile.empty();
  NoteMissingBackups(state, entry);

  StreamPtr stream = OpenSource(state, entry.Name);
  const std::int64_t size = Must(stream->Size());
  StreamPtr stream2;
  if (twoPatch) {
    stream2 = OpenSource(state, entry.Name2);
    const std::int64_t size2 = Must(stream2->Size());
    if (size2 != size) {
      Fail(state, "patches are different - " + Quoted(entry.Name) +
                      " (size: " + std::to_string(size) + ") and " + Quoted(entry.Name2) +
                      " (size: " + std::to_string(size2) + ")");
    }
  }

  // A file target must hold the whole source; any target address and end must fit in 64 bits.
  const std::optional<std::int64_t> address = CheckedSum(state.BaseOffset, entry.Offset);
  const std::optional<std::int64_t> end = address ? CheckedSum(*address, size) : std::nullopt;
  const std::optional<std::int64_t> targetSize = state.OpenTarget->Size();
  if (!end || (targetSize && *end > *targetSize)) {
    Fail(state, "wrong size (" + std::to_string(size) + ") or offset (" +
                    std::to_string(entry.Offset) + ") with source: " + Quoted(entry.Name));
  }
  entry.Size = size;
  const bool overlapMark = CheckOverlaps(state, index);

  PrintCheckLine(state, entry, *address);
  if (size == 0) {
    PrintVerdict(state, LightMagenta, "skipped");
    return;  // both streams close here
  }

  const std::string what = std::to_string(entry.Offset) + " " + entry.Name;
  FailOnError(state, "something was wrong with " + Quoted(what), [&] {
    if (twoPatch) {
      entry.Stream = std::move(stream);
      entry.Stream2 = std::move(stream2);
      CompareTwoPatches(state, entry, *address);
    } else {
      CompareSinglePatch(state, entry, stream, overlapMark, *address);
    }
  });
}

}  // namespace

int NextTwoPatchState(int state, TwoPatchVerdict verdict) {
  switch (verdict) {
    case TwoPatchVerdict::kEqual:
      return 4;
    case TwoPatchVerdict::kNone:
      return 3;
    case TwoPatchVerdict::kFirst:
      return state == 0 || state == 2 ? 2 : 3;
    case TwoPatchVerdict::kSecond:
      return state == 0 || state == 1 ? 1 : 3;
  }
  return 3;
}

bool SourcesOverlap(std::int64_t offset, std::int64_t size, std::int64_t otherOffset,
                    std::int64_t otherSize) {
  return StartsBeforeEndOf(offset, otherOffset, otherSize) &&
         StartsBeforeEndOf(otherOffset, offset, size);
}

void CheckSources(RunState& state) {
  state.TwoPatchState = 0;
  state.ChangeBytes = 0;
  state.NoChanges = true;
  state.Out.EndLine();
  state.BackupPresent.fill(true);
  for (std::size_t index = 0; index < state.SourceCount; ++index) CheckSource(state, index);
  state.Out.EndLine();
}

}  // namespace patcher
