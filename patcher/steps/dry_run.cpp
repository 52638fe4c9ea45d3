#include "patcher/steps/dry_run.h"

#include <algorithm>
#include <cstdio>
#include <optional>
#include <string>
#include <utility>
#include <variant>
#include <vector>

#include "patcher/files/open.h"
#include "patcher/files/target.h"
#include "platform/file_stream.h"

namespace patcher {

namespace {

// One source of one patch whose change is shown.
struct Shown {
  std::size_t Index;
  int Patch;  // 1 or 2
};

// The patches whose changes are shown: the one patch, or the one of two that would be offered;
// both where the user would have to choose.
std::vector<int> PatchesShown(const RunOptions& options, const CheckResult& check) {
  if (!options.TwoPatches()) return {1};
  if (check.TwoPatch == TwoPatchState::kTargetHoldsSecond) return {1};
  if (check.TwoPatch == TwoPatchState::kTargetHoldsFirst) return {2};
  return {1, 2};
}

// The bytes of a source from `offset`, `count` of them.
platform::Result<std::string> SourceBytes(platform::FileStream& stream, std::int64_t offset,
                                          std::int64_t count) {
  std::string bytes(static_cast<std::size_t>(count), '\0');
  if (const platform::Result<void> at = stream.Seek(offset); !at) return at.Error();
  if (const platform::Result<void> read = stream.ReadExact(bytes.data(), count); !read) {
    return read.Error();
  }
  return bytes;
}

// The change of one source of one patch, read from its held stream and the target.
Step<dry_run::Change> ReadChange(const PatchJob& job, HeldSources& held, const SourceEntry& entry,
                                 const Shown& shown, std::int64_t firstDifference) {
  const std::int64_t count = std::min(kDryRunBytes, entry.Size - firstDifference);
  const std::int64_t address = job.Plan.TargetAddress(entry) + firstDifference;
  platform::FileStream& stream =
      shown.Patch == 2 ? held.SecondSource(shown.Index) : held.Source(shown.Index);
  Failed failed{Outcome::kSourceCheckFailed, {std::to_string(entry.Offset) + " " + entry.Name}};
  const platform::Result<std::string> source = SourceBytes(stream, firstDifference, count);
  if (!source) {
    failed.Reason = FailureReason(source);
    return failed;
  }
  std::string target(static_cast<std::size_t>(count), '\0');
  const TargetTransfer read = ReadFromTarget(job.Target, target.data(), address, count);
  if (!read || Refused(*read)) {
    failed.Reason = "the target's bytes at " + std::to_string(address) +
                    " could not be read again after the check";
    if (!read) failed.Reason += ": " + FailureReason(read);
    return failed;
  }
  const std::string& name = shown.Patch == 2 ? entry.Name2 : entry.Name;
  return dry_run::Change{name, address, std::move(target), *source};
}

}  // namespace

void LetGoOfEverything(const PatchJob& job, HeldSources& held) {
  held.ReleaseAll();
  job.Target.Bytes.reset();
  job.Run.Locks.ReleaseAll();
}

RunEnd ShowChanges(const PatchJob& job, const CheckResult& check, HeldSources& held,
                   const Tell<DryRunEvent>& tell) {
  std::vector<dry_run::Change> changes;
  for (const int patch : PatchesShown(job.Run.Options, check)) {
    for (std::size_t index = 0; index < check.Sources.size(); ++index) {
      const SourceCheck& source = check.Sources[index];
      const std::optional<std::int64_t>& first =
          patch == 2 ? source.FirstDifference2 : source.FirstDifference;
      if (!first) continue;
      Step<dry_run::Change> change =
          ReadChange(job, held, job.Plan.Sources[index], {index, patch}, *first);
      if (change.Ended()) {
        LetGoOfEverything(job, held);
        return change.End();
      }
      changes.push_back(std::move(*change));
    }
  }
  LetGoOfEverything(job, held);
  for (const dry_run::Change& change : changes) tell(change);
  return Finished{Outcome::kDryRunDone};
}

std::string HexBytes(const std::string& bytes) {
  std::string text;
  for (const char byte : bytes) {
    char digits[4];
    std::snprintf(digits, sizeof digits, "%02X", static_cast<unsigned char>(byte));
    if (!text.empty()) text += ' ';
    text += digits;
  }
  return text;
}

void DryRunTranscript::operator()(const DryRunEvent& event) const {
  std::visit(Cases{[&](const dry_run::Change& e) { Change(e); }}, event);
}

void DryRunTranscript::Change(const dry_run::Change& change) const {
  char hexAddress[24];
  std::snprintf(hexAddress, sizeof hexAddress, "0x%llX",
                static_cast<unsigned long long>(change.Address));
  out_->Paint(LightCyan, "   Change: ");
  out_->Paint(White, Quoted(change.Source) + " at " + std::to_string(change.Address) + " (" +
                         hexAddress + "): " + HexBytes(change.Old) + " -> " + HexBytes(change.New));
  out_->EndLine();
}

}  // namespace patcher
