#include "patcher/steps/check.h"

#include <array>
#include <cstring>
#include <limits>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <system_error>
#include <utility>

#include "patcher/files/open.h"
#include "patcher/files/target.h"
#include "patcher/screen.h"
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
Step<StreamPtr> OpenSource(const Tell<CheckEvent>& tell, const std::string& name) {
  OpenedStream stream = OpenSourceToCompare(name);
  if (!stream) {
    tell(UnopenedFile{name, stream.Error(), kSourceRole});
    return Failed{Outcome::kCannotOpenSource, {name}};
  }
  return std::move(*stream);
}

// A backup is a regular file: a FIFO or a device under a backup's name is no backup.
void NoteMissingBackups(BackupPresence& present, const SourceEntry& entry) {
  for (int number = 0; number < 10; ++number) {
    if (platform::TypeOf(BackupName(entry, number)) != platform::FileType::Regular) {
      present[static_cast<std::size_t>(number)] = false;
    }
  }
}

// The name, offset and size of each of two overlapping sources, for the run's message.
Details OverlapDetails(const SourceEntry& current, const SourceEntry& earlier) {
  return {current.Name, std::to_string(current.Offset), std::to_string(current.Size),
          earlier.Name, std::to_string(earlier.Offset), std::to_string(earlier.Size)};
}

// What one pass works with as it goes from source to source.
struct Pass {
  const PatchJob& Job;
  HeldSources& Held;
  const Tell<CheckEvent>& Tells;
  CheckResult Result;
  std::vector<SourceEntry> Measured;  // the entries checked so far, with their measured sizes
};

// Compares the entry with every earlier one. Returns whether any overlaps it; outside forced mode
// the first overlapping one ends the run.
Step<bool> CheckOverlaps(Pass& pass, const SourceEntry& current) {
  bool overlaps = false;
  for (const SourceEntry& other : pass.Measured) {
    if (!SourcesOverlap(current.Offset, current.Size, other.Offset, other.Size)) continue;
    if (!pass.Job.Run.Options.ForcedMode) {
      pass.Tells(check::Overlap{current, other, pass.Job.Plan.BaseOffset});
      return Failed{Outcome::kSourcesOverlap, OverlapDetails(current, other)};
    }
    overlaps = true;
  }
  return overlaps;
}

bool SameBytes(const Block& a, const Block& b, std::int64_t size) {
  return std::memcmp(a.get(), b.get(), static_cast<std::size_t>(size)) == 0;
}

// Reads the target's `count` bytes at `address` into `block` and notes them in `check`: true when
// they were read, false when the target refused them (the pass has told why), or a file
// target's failure.
platform::Result<bool> ReadSeenPiece(const Tell<CheckEvent>& tell, ResolvedTarget& target,
                                     Block& block, std::int64_t address, std::int64_t count,
                                     SourceCheck& check) {
  const platform::Result<bool> read =
      ReadTargetPiece([&](TargetRefusal refusal) { tell(RefusedTransfer{refusal}); }, target,
                      block.get(), address, count);
  if (!read || !*read) return read;
  check.SeenDigest = ContinueDigest(check.SeenDigest, block.get(), count);
  check.SeenBytes += count;
  return true;
}

// Whether the target holds the source, compared piece by piece; the comparison stops at the
// first difference. The stream is left at its start again, for a later copy. The target bytes
// read are noted in `check`: of a file target every one, so that a commit notices a change
// anywhere in what it overwrites; a process's memory is read no further than needed.
Answer<bool> TargetHoldsSource(const Tell<CheckEvent>& tell, ResolvedTarget& targetBytes,
                               platform::FileStream& stream, std::int64_t address,
                               std::int64_t size, SourceCheck& check) {
  platform::Result<std::array<Block, 2>> blocks = AllocateChunkBuffers<2>(size);
  if (!blocks) return blocks.Error();
  Block& target = (*blocks)[0];
  Block& source = (*blocks)[1];
  bool equal = true;
  bool refused = false;
  if (const platform::Result<void> start = stream.Seek(0); !start) return start.Error();
  const platform::Result<bool> compared =
      TryEachChunk(size, [&](std::int64_t offset, std::int64_t count) -> platform::Result<bool> {
        const platform::Result<bool> read =
            ReadSeenPiece(tell, targetBytes, target, address + offset, count, check);
        refused = read && !*read;
        if (!read || refused) return read;
        if (equal) {
          if (const platform::Result<bool> piece = ReadPiece(stream, source, count); !piece) {
            return piece;
          }
          equal = SameBytes(target, source, count);
        }
        return equal || targetBytes.IsFile();
      });
  if (!compared) return compared.Error();
  if (refused) return Answer<bool>(std::nullopt);
  if (const platform::Result<void> back = stream.Seek(0); !back) return back.Error();
  return std::optional(equal);
}

// The verdict on a source that the target holds or not.
SourceVerdict SinglePatchVerdict(Pass& pass, std::size_t index, bool overlapMark, bool holds,
                                 SourceCheck& check) {
  check.Differs = !holds;
  if (!check.Differs && !pass.Job.Run.Options.ForcedMode) {
    pass.Held.Release(index);  // nothing to write
    return SourceVerdict::kEqual;
  }
  if (check.Differs) pass.Result.NoChanges = false;
  pass.Result.ChangeBytes += check.Size;
  check.Write = true;
  if (!check.Differs) return SourceVerdict::kEqual;
  return overlapMark ? SourceVerdict::kOverlap : SourceVerdict::kDiffers;
}

Answer<SourceVerdict> CompareSinglePatch(Pass& pass, std::size_t index, bool overlapMark,
                                         std::int64_t address, SourceCheck& check) {
  const Answer<bool> holds = TargetHoldsSource(pass.Tells, pass.Job.Target, pass.Held.Source(index),
                                               address, check.Size, check);
  if (!holds) return holds.Error();
  if (!*holds) return Answer<SourceVerdict>(std::nullopt);
  return std::optional(SinglePatchVerdict(pass, index, overlapMark, **holds, check));
}

TwoPatchVerdict TwoPatchVerdictOf(bool sourcesEqual, bool holdsFirst, bool holdsSecond) {
  if (sourcesEqual) return TwoPatchVerdict::kEqual;
  if (holdsFirst) return TwoPatchVerdict::kFirst;
  if (holdsSecond) return TwoPatchVerdict::kSecond;
  return TwoPatchVerdict::kNone;
}

// The target and the two sources, compared piece by piece over the whole size.
Answer<TwoPatchVerdict> CompareThree(Pass& pass, std::size_t index, SourceCheck& check,
                                     std::int64_t address) {
  platform::FileStream& firstSource = pass.Held.Source(index);
  platform::FileStream& secondSource = pass.Held.SecondSource(index);
  platform::Result<std::array<Block, 3>> blocks = AllocateChunkBuffers<3>(check.Size);
  if (!blocks) return blocks.Error();
  Block& target = (*blocks)[0];
  Block& first = (*blocks)[1];
  Block& second = (*blocks)[2];
  bool sourcesEqual = true;
  bool holdsFirst = true;
  bool holdsSecond = true;
  const platform::Result<bool> read = TryEachChunk(
      check.Size, [&](std::int64_t offset, std::int64_t count) -> platform::Result<bool> {
        platform::Result<bool> piece =
            ReadSeenPiece(pass.Tells, pass.Job.Target, target, address + offset, count, check);
        if (piece && *piece) piece = ReadPiece(firstSource, first, count);
        if (piece && *piece) piece = ReadPiece(secondSource, second, count);
        if (!piece || !*piece) return piece;
        sourcesEqual = sourcesEqual && SameBytes(first, second, count);
        holdsFirst = holdsFirst && SameBytes(target, first, count);
        holdsSecond = holdsSecond && SameBytes(target, second, count);
        return true;
      });
  if (!read) return read.Error();
  if (!*read) return Answer<TwoPatchVerdict>(std::nullopt);
  if (const platform::Result<void> back = firstSource.Seek(0); !back) return back.Error();
  if (const platform::Result<void> back = secondSource.Seek(0); !back) return back.Error();
  return std::optional(TwoPatchVerdictOf(sourcesEqual, holdsFirst, holdsSecond));
}

SourceVerdict AsSourceVerdict(TwoPatchVerdict verdict) {
  switch (verdict) {
    case TwoPatchVerdict::kEqual:
      return SourceVerdict::kPatchesEqual;
    case TwoPatchVerdict::kFirst:
      return SourceVerdict::kHoldsFirst;
    case TwoPatchVerdict::kSecond:
      return SourceVerdict::kHoldsSecond;
    case TwoPatchVerdict::kNone:
      break;
  }
  return SourceVerdict::kHoldsNeither;
}

// Whichever patch is chosen, its source is written whole.
Answer<SourceVerdict> CompareTwoPatches(Pass& pass, std::size_t index, std::int64_t address,
                                        SourceCheck& check) {
  check.Write = true;
  const Answer<TwoPatchVerdict> verdict = CompareThree(pass, index, check, address);
  if (!verdict) return verdict.Error();
  if (!*verdict) return Answer<SourceVerdict>(std::nullopt);
  pass.Result.TwoPatch = NextTwoPatchState(pass.Result.TwoPatch, **verdict);
  return std::optional(AsSourceVerdict(**verdict));
}

// A held source's size; one that cannot be read is a failure that no step expects.
Step<std::int64_t> SizeOf(platform::FileStream& stream) {
  const platform::Result<std::int64_t> size = stream.Size();
  if (!size) return UnexpectedFailure{size.Error().message()};
  return *size;
}

// Opens the entry's source (and the second patch's) unless it is held still, and measures it.
Step<std::int64_t> HoldSource(Pass& pass, std::size_t index, const SourceEntry& entry) {
  if (pass.Held.Holds(index)) return entry.Size;
  RunContext& run = pass.Job.Run;
  Step<StreamPtr> opened = OpenSource(pass.Tells, entry.Name);
  if (opened.Ended()) return opened.End();
  const Step<std::int64_t> size = SizeOf(**opened);
  if (size.Ended()) return size;
  StreamPtr second;
  if (run.Options.TwoPatches()) {
    Step<StreamPtr> opened2 = OpenSource(pass.Tells, entry.Name2);
    if (opened2.Ended()) return opened2.End();
    second = std::move(*opened2);
    const Step<std::int64_t> size2 = SizeOf(*second);
    if (size2.Ended()) return size2;
    if (*size2 != *size) {
      return Failed{Outcome::kPatchSizesDiffer,
                    {entry.Name, entry.Name2, std::to_string(*size), std::to_string(*size2)}};
    }
  }
  pass.Held.Hold(index, std::move(*opened), std::move(second));
  return size;
}

// Where the measured source goes in the target. A file target must hold the whole source; any
// target address and end must fit in 64 bits.
Step<std::int64_t> TargetAddressOf(const Pass& pass, const SourceEntry& entry) {
  const std::optional<std::int64_t> address = CheckedSum(pass.Job.Plan.BaseOffset, entry.Offset);
  const std::optional<std::int64_t> end = address ? CheckedSum(*address, entry.Size) : std::nullopt;
  const platform::Result<std::optional<std::int64_t>> targetSize = pass.Job.Target.Bytes->Size();
  if (!targetSize) return UnexpectedFailure{targetSize.Error().message()};
  const Failed wrong{Outcome::kWrongSizeOrOffset,
                     {std::to_string(entry.Size), std::to_string(entry.Offset), entry.Name}};
  if (!address || !end || (*targetSize && *end > **targetSize)) return wrong;
  // On a disc a source stays inside its file: a file there cannot grow.
  const std::int64_t first = *address;
  const std::int64_t last = first + entry.Size;  // fits: end is its sum
  if (const auto& file = entry.Within;
      file && (first < file->Start || last - file->Start > file->Size)) {
    pass.Tells(check::OutsideDiscFile{entry, first});
    return wrong;
  }
  return first;
}

// The verdict on a non-empty source; a refused read or a failed file ends the run.
Step<SourceVerdict> CompareSource(Pass& pass, std::size_t index, const SourceEntry& entry,
                                  bool overlapMark, std::int64_t address, SourceCheck& check) {
  const Answer<SourceVerdict> verdict =
      pass.Job.Run.Options.TwoPatches()
          ? CompareTwoPatches(pass, index, address, check)
          : CompareSinglePatch(pass, index, overlapMark, address, check);
  Failed failed{Outcome::kSourceCheckFailed, {std::to_string(entry.Offset) + " " + entry.Name}};
  if (!verdict) failed.Reason = FailureReason(verdict.Error());
  if (!verdict || !*verdict) return failed;
  return **verdict;
}

Step<SourceCheck> CheckSource(Pass& pass, std::size_t index, bool lookForBackups) {
  SourceEntry entry = pass.Job.Plan.Sources[index];
  if (lookForBackups) NoteMissingBackups(pass.Result.BackupPresent, entry);
  const Step<std::int64_t> size = HoldSource(pass, index, entry);
  if (size.Ended()) return size.End();
  entry.Size = *size;
  SourceCheck check;
  check.Size = *size;
  const Step<std::int64_t> address = TargetAddressOf(pass, entry);
  if (address.Ended()) return address.End();
  const Step<bool> overlapMark = CheckOverlaps(pass, entry);
  if (overlapMark.Ended()) return overlapMark.End();
  pass.Measured.push_back(entry);

  pass.Tells(check::Comparing{entry, *address});
  if (*size == 0) {
    pass.Held.Release(index);
    pass.Tells(check::Compared{SourceVerdict::kSkipped});
    return check;
  }
  const Step<SourceVerdict> verdict =
      CompareSource(pass, index, entry, *overlapMark, *address, check);
  if (verdict.Ended()) return verdict.End();
  pass.Tells(check::Compared{*verdict});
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

void HeldSources::Hold(std::size_t index, std::unique_ptr<platform::FileStream> first,
                       std::unique_ptr<platform::FileStream> second) {
  slots_[index] = {std::move(first), std::move(second)};
}

void HeldSources::KeepPatch(int patch) {
  for (Slot& slot : slots_) {
    if (patch == 2 && slot.Second) slot.First = std::move(slot.Second);
    slot.Second.reset();
  }
}

void HeldSources::ReleaseAll() {
  for (Slot& slot : slots_) slot = {};
}

Step<CheckResult> CheckSources(const PatchJob& job, CheckStart start,
                               const Tell<CheckEvent>& tell) {
  const std::size_t count = job.Plan.Sources.size();
  if (start.Held.Count() != count) start.Held = HeldSources(count);
  Pass pass{job, start.Held, tell, {}, {}};
  if (start.KnownBackups) {
    pass.Result.BackupPresent = *start.KnownBackups;
  } else {
    pass.Result.BackupPresent.fill(true);
  }
  tell(check::PassBegins{});
  for (std::size_t index = 0; index < count; ++index) {
    Step<SourceCheck> check = CheckSource(pass, index, !start.KnownBackups);
    if (check.Ended()) return check.End();
    pass.Result.Sources.push_back(*check);
  }
  tell(check::PassEnds{});
  return std::move(pass.Result);
}

void TakeMeasuredSizes(PatchPlan& plan, const CheckResult& check) {
  for (std::size_t index = 0; index < check.Sources.size(); ++index) {
    plan.Sources[index].Size = check.Sources[index].Size;
  }
}

namespace {

struct VerdictWords {
  SourceVerdict Verdict;
  Color Colour;
  std::string_view Text;
};

// The two patches' "equal" is red: neither patch changes that source.
constexpr VerdictWords kVerdictWords[] = {
    {SourceVerdict::kSkipped, LightMagenta, "skipped"},
    {SourceVerdict::kEqual, Yellow, "equal"},
    {SourceVerdict::kDiffers, LightGreen, "OK"},
    {SourceVerdict::kOverlap, LightCyan, "overlap"},
    {SourceVerdict::kPatchesEqual, LightRed, "equal"},
    {SourceVerdict::kHoldsFirst, LightGreen, "first"},
    {SourceVerdict::kHoldsSecond, Yellow, "second"},
    {SourceVerdict::kHoldsNeither, LightMagenta, "none"},
};

}  // namespace

void CheckTranscript::operator()(const CheckEvent& event) const {
  std::visit(Cases{
                 [&](const check::PassBegins&) { out_->EndLine(); },
                 [&](const check::Comparing& e) { Comparing(e); },
                 [&](const check::Compared& e) { Compared(e); },
                 [&](const check::Overlap& e) { Overlap(e); },
                 [&](const check::OutsideDiscFile& e) { OutsideDiscFile(e); },
                 [&](const check::PassEnds&) { out_->EndLine(); },
                 [&](const UnopenedFile& e) { Say(*out_, e); },
                 [&](const RefusedTransfer& e) { Say(*out_, e); },
             },
             event);
}

void CheckTranscript::Comparing(const check::Comparing& event) const {
  const SourceEntry& entry = event.Entry;
  std::string name = Quoted(entry.Name);
  if (two_patches_) name.append(1, '/').append(Quoted(entry.Name2));
  out_->Paint(LightCyan, "   Check: ");
  out_->Paint(White, name + " (size: " + std::to_string(entry.Size) + ") to " +
                         std::to_string(event.Address) + " - ");
  out_->ResetColor();
}

void CheckTranscript::Compared(const check::Compared& event) const {
  for (const VerdictWords& words : kVerdictWords) {
    if (words.Verdict != event.Verdict) continue;
    out_->Paint(words.Colour, words.Text);
    out_->EndLine();
  }
}

// Both sources with the target bytes each would cover, on standard error.
void CheckTranscript::Overlap(const check::Overlap& event) const {
  auto covers = [&](const SourceEntry& entry) {
    const std::int64_t first = event.BaseOffset + entry.Offset;
    return Quoted(entry.Name) + " (target bytes " + std::to_string(first) + " to " +
           std::to_string(first + entry.Size - 1) + ")";
  };
  out_->Explain("the sources " + covers(event.Earlier) + " and " + covers(event.Current) +
                " would both write some bytes of the target; correct an offset in the patch "
                "data file.");
}

void CheckTranscript::OutsideDiscFile(const check::OutsideDiscFile& event) const {
  const SourceEntry& entry = event.Entry;
  const SourceEntry::FileOnDisc& file = *entry.Within;
  const std::int64_t start = event.Address - file.Start;
  const std::string where =
      start < 0 ? "starts at byte " + std::to_string(start) + " of it, before its first byte"
                : "ends at byte " + std::to_string(start + entry.Size) + " of it, beyond its end";
  out_->Explain("the source " + Quoted(entry.Name) + " (" + std::to_string(entry.Size) +
                " bytes) does not fit in " + Quoted(file.Path) + " on the disc, which holds " +
                std::to_string(file.Size) + " bytes: the source " + where +
                " (a file on a disc cannot grow).");
}

}  // namespace patcher
