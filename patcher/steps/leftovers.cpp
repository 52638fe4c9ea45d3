// What an earlier run left behind when it stopped in the middle of a command that replaces files
// (killed, or the machine went down): pending files and the record of a command that has begun
// to rename them. Found once, before the first check pass, beside every source, so that the
// order of the patch's lines does not matter. What it finds and does it tells as LeftoverEvents;
// a cleaning-up that needs no more than its line is explained where it happens.
#include "patcher/steps/leftovers.h"

#include <algorithm>
#include <optional>
#include <set>
#include <span>
#include <string>
#include <vector>

#include "patcher/files/open.h"
#include "patcher/files/write_engine.h"
#include "patcher/screen.h"
#include "patcher/setup/target_resolution.h"
#include "patcher/steps/writing.h"
#include "platform/files.h"

namespace patcher {

namespace {

// Earlier versions named a companion too long for a folder entry by the hash of its file's name
// as spelt, folder included; such a leftover is given today's name, which every spelling shares.
void AdoptOlderName(PatchJob job, const std::string& older, const std::string& now) {
  if (older == now || !platform::FileExists(older) || platform::FileExists(now) ||
      IsGivenFile(job.Run.Options, job.Plan, job.Target, older) ||
      IsGivenFile(job.Run.Options, job.Plan, job.Target, now)) {
    return;
  }
  if (platform::RenameOver(older, now)) FlushFoldersOf({now});
}

void AdoptOlderCompanionNames(PatchJob job, int number) {
  std::vector<std::string> suffixes{".tmp", ".before"};
  for (const RecordKind kind : {RecordKind::kReplace, RecordKind::kRestore}) {
    for (const std::string& suffix : RecordSuffixes(job.Target, kind)) suffixes.push_back(suffix);
  }
  std::string longest;  // with a pending file's ".tmp": where it needs no hash, none does
  for (const std::string& suffix : suffixes) {
    if (suffix.size() > longest.size()) longest = suffix;
  }
  longest += ".tmp";
  for (const SourceEntry& entry : job.Plan.Sources) {
    const std::string file = BackupName(entry, number);
    if (CompanionName(file, longest) == OlderCompanionName(file, longest)) continue;
    for (const std::string& suffix : suffixes) {
      const std::string now = CompanionName(file, suffix);
      const std::string older = OlderCompanionName(file, suffix);
      if (older == now) continue;
      AdoptOlderName(job, older, now);
      AdoptOlderName(job, OlderCompanionName(older, ".tmp"), PendingName(now));
    }
  }
}

// Whether a record names a process that has ended (or whose id another executable has now).
bool OfEndedProcess(PatchJob job, const ParsedRecord& record) {
  const std::optional<std::string> process = RecordedProcessName(record);
  return process && !ProcessStillRuns(job.Run, record.Facts.Pid, *process);
}

// Whether a record is of this run's target; a process named by its id here and by its name in
// the record (or the other way round) is the same process while that id runs under that name.
bool OfThisTarget(PatchJob job, const ParsedRecord& record) {
  if (RecordOfTarget(record, job.Target)) return true;
  return !job.Target.IsFile() && record.Facts.Pid == job.Target.Pid &&
         RecordedProcessName(record) && !OfEndedProcess(job, record);
}

// Without a record, the earlier command stopped while it was still saving: its pending files may
// be incomplete and nothing has been replaced, so they are removed.
void DiscardIncompleteFiles(PatchJob job, int number, const std::set<std::string>& kept,
                            const Tell<LeftoverEvent>& tell) {
  bool removed = false;
  for (const SourceEntry& entry : job.Plan.Sources) {
    const std::string file = BackupName(entry, number);
    const std::string pending = PendingName(file);
    if (kept.count(RecordedPath(file)) || !platform::FileExists(pending) ||
        IsGivenFile(job.Run.Options, job.Plan, job.Target, pending)) {
      continue;
    }
    removed = RemoveAndFlush(pending) || removed;
  }
  if (removed) tell(leftover::FilesRemoved{number});
}

// A record still under its pending name was never complete: the command stopped before it renamed
// anything, so the pending record goes with the other unfinished files.
void DiscardIncompleteRecords(PatchJob job, int number, RecordKind kind) {
  for (const std::string& place : RecordPlaces(job.Plan, number, job.Target, kind)) {
    const std::string pending = PendingName(place);
    if (!platform::FileExists(pending) ||
        IsGivenFile(job.Run.Options, job.Plan, job.Target, pending)) {
      continue;
    }
    if (!RemoveAndFlush(pending)) continue;
    job.Run.Out.Explain("Removed the unfinished record " + Quoted(pending) +
                        " of a command that stopped before it changed anything.");
  }
}

// Without a record, what a restore kept is of no more use: either the restore stopped before it
// wrote the target, or it completed and had removed its record.
void DiscardRestoreLeftovers(PatchJob job, int number) {
  bool removed = false;
  for (const SourceEntry& entry : job.Plan.Sources) {
    const std::string kept = BeforeRestoreName(entry, number);
    for (const std::string& name : {kept, PendingName(kept)}) {
      if (!platform::FileExists(name) || IsGivenFile(job.Run.Options, job.Plan, job.Target, name)) {
        continue;
      }
      removed = RemoveAndFlush(name) || removed;
    }
  }
  if (!removed) return;
  job.Run.Out.Explain("Removed what a restore of backup " + std::to_string(number) +
                      " had kept; it had either completed or not yet changed the target.");
}

void RemoveFiles(const std::vector<std::string>& names) {
  for (const std::string& name : names) RemoveAndFlush(name);
}

// Backup N of the source whose kept file the record names; "" when no source of the patch has it.
std::string BackupOfKept(const PatchPlan& plan, int number, const std::string& kept) {
  for (const SourceEntry& entry : plan.Sources) {
    if (RecordedPath(BeforeRestoreName(entry, number)) == kept) return BackupName(entry, number);
  }
  return {};
}

// Why the kept bytes may not go back into the target at one place; nullopt when they may.
std::optional<leftover::RestoreStuck> PutBackRefusal(PatchJob job, const std::string& kept,
                                                     int number, RecordPlace place,
                                                     const Tell<LeftoverEvent>& tell) {
  using Why = leftover::RestoreStuck::Why;
  leftover::RestoreStuck stuck{number, {}, Why::kPutBackFailed, {}, job.Target.Name};
  const platform::Result<PutBackCheck> held =
      CheckPutBack(job.Target, kept, BackupOfKept(job.Plan, number, kept), place);
  if (!held) {
    stuck.Reason = held.Context().empty() ? Why::kPutBackFailed : Why::kKeptUnreadable;
    stuck.Cause = CauseOf(held);
    return stuck;
  }
  switch (held->What) {
    case PutBackCheck::Holds::kKept:
    case PutBackCheck::Holds::kMixed:
      if (!Refused(held->Refused)) return std::nullopt;
      tell(RefusedTransfer{held->Refused});
      return stuck;
    case PutBackCheck::Holds::kKeptShort:
      stuck.Reason = Why::kKeptUnreadable;  // with no cause: shorter than its place
      return stuck;
    case PutBackCheck::Holds::kShort:
      stuck.Reason = Why::kTargetShort;
      stuck.TargetSize = held->TargetSize;
      stuck.Address = place.Address + place.Size;
      return stuck;
    case PutBackCheck::Holds::kForeign:
      stuck.Reason = Why::kTargetChanged;
      stuck.Address = held->Address;
      return stuck;
  }
  return stuck;
}

// Whether every place of the record may be given its kept bytes; tells why not. Writes nothing.
bool PutBackAllowed(PatchJob job, const std::string& name, const ParsedRecord& record, int number,
                    const Tell<LeftoverEvent>& tell) {
  std::optional<leftover::RestoreStuck> stuck;
  if (record.Places.size() != record.Files.size()) {
    stuck = leftover::RestoreStuck{
        number, {}, leftover::RestoreStuck::Why::kNoPlaces, {}, job.Target.Name};
  }
  for (std::size_t index = 0; !stuck && index < record.Files.size(); ++index) {
    stuck = PutBackRefusal(job, record.Files[index], number, record.Places[index], tell);
  }
  if (!stuck) return true;
  stuck->Record = name;
  stuck->BackupComplete = BackupComplete(job.Plan, number);
  tell(*stuck);
  return false;
}

// A restore into a process that has ended since: its memory went with it, so there is nothing to
// put back, and the record and what it kept go.
void ForgetRestoreOfEndedProcess(const std::string& name, const ParsedRecord& record, int number,
                                 const Tell<LeftoverEvent>& tell) {
  FinishRenames(record.Files);
  if (RemoveAndFlush(name)) RemoveFiles(record.Files);
  tell(leftover::RestoreOfEndedProcess{number, record.Facts.Pid, name});
}

// A restore killed after its record may have written part of the target. It is rolled back, not
// finished: the kept bytes were flushed before the record named them and only that restore wrote
// them, while backup N may have been replaced or deleted since (by a run of this patch on another
// target); so putting back the kept bytes gives the target wholly as it was before the restore,
// and the same restore can simply be started again. Only a target that holds at every byte what
// that restore found there or wrote is written; one that was replaced or changed since is left as
// it is, and the record stays with the way out. The record goes only once the target holds the
// kept bytes, so a run killed while rolling back is followed by one that does it again. True
// when the record is gone.
bool RollBackRestore(PatchJob job, const std::string& name, const ParsedRecord& record, int number,
                     const Tell<LeftoverEvent>& tell) {
  ResolvedTarget& target = job.Target;
  FinishRenames(record.Files);
  if (!PutBackAllowed(job, name, record, number, tell)) return false;
  leftover::RestoreStuck failed{
      number, name, leftover::RestoreStuck::Why::kPutBackFailed, {}, target.Name};
  failed.BackupComplete = BackupComplete(job.Plan, number);
  for (std::size_t index = 0; index < record.Files.size(); ++index) {
    const platform::Result<WrittenBack> written =
        WriteBackDiffering(target, record.Files[index], record.Places[index]);
    if (written && !Refused(written->Refused)) continue;
    if (written) tell(RefusedTransfer{written->Refused});
    if (!written) failed.Cause = CauseOf(written);
    tell(failed);
    return false;
  }
  if (const platform::Result<void> flushed = target.Bytes->Flush(); !flushed) {
    failed.Cause = {flushed.Error(), {}};
    tell(failed);
    return false;
  }
  const bool whole = RemoveAndFlush(name);
  if (whole) RemoveFiles(record.Files);
  tell(leftover::RestoreRolledBack{number, name, whole});
  return whole;
}

// The records of restores of backup N: this target's are rolled back where they may be, those of
// a process that has ended go; another target's, and what they name, are left alone. Returns
// this target's record that stays ("" for none).
std::string HandleInterruptedRestores(PatchJob job, int number, const Tell<LeftoverEvent>& tell) {
  bool othersLeft = false;
  std::string stays;
  for (const std::string& name : RecordsOf(job.Plan, number, job.Target, RecordKind::kRestore)) {
    const ParsedRecord record = ReadRecord(name);
    const bool restore = record.Known && record.Facts.Operation == "restore";
    if (restore && OfThisTarget(job, record)) {
      if (!RollBackRestore(job, name, record, number, tell)) {
        othersLeft = true;
        stays = name;
      }
      continue;
    }
    if (restore && OfEndedProcess(job, record)) {
      ForgetRestoreOfEndedProcess(name, record, number, tell);
      continue;
    }
    othersLeft = true;
    tell(leftover::OtherTargetsRecord{"restore", record.Known ? record.Facts.Target : std::string(),
                                      name});
  }
  DiscardIncompleteRecords(job, number, RecordKind::kRestore);
  if (!othersLeft) DiscardRestoreLeftovers(job, number);
  return stays;
}

// The files of a record that its pending files may replace: every one still as it was when the
// renames began (or without a pending file). One that was changed or replaced since keeps its
// bytes, and is told of.
std::vector<std::string> ReplaceableFiles(const std::string& name, const ParsedRecord& record,
                                          const std::vector<std::string>& files, int number,
                                          const Tell<LeftoverEvent>& tell) {
  std::vector<std::string> allowed;
  for (std::size_t index = 0; index < files.size(); ++index) {
    const std::string& file = files[index];
    if (!platform::FileExists(PendingName(file)) || UnchangedSinceRecord(record, index)) {
      allowed.push_back(file);
      continue;
    }
    tell(leftover::ReplacementHeld{record.Facts.Operation, number, file, PendingName(file), name});
  }
  return allowed;
}

// With a record, every pending file was complete before the first one replaced its file: the
// replacement is finished, over every file that is still as it was when the renames began. A
// file that was changed or replaced since keeps its bytes, and its pending file and the record
// stay. False when a file was left so.
bool FinishReplacement(const std::string& name, const ParsedRecord& record,
                       const std::vector<std::string>& files, int number,
                       const Tell<LeftoverEvent>& tell) {
  if (!AnyPending(files)) return true;
  const std::vector<std::string> allowed = ReplaceableFiles(name, record, files, number, tell);
  if (AnyPending(allowed)) tell(leftover::ReplacementFinished{number, FinishRenames(allowed)});
  return allowed.size() == files.size();
}

// The commands that were interrupted while they may have written this target: whether there
// is one (a commit or a restore; an older record names none), the places that a restore's record
// names, and what the target held before each of them where that is at hand.
struct InterruptedWrites {
  bool Any = false;
  std::vector<RecordPlace> Places;
  std::vector<EarlierContent> Earlier;  // those of restores first: they wrote last
};

// A stopped restore wrote the target only once every kept file had its name (the kept bytes
// were flushed before the record named them); its roll-back puts them back at its places.
std::optional<EarlierContent> KeptBytesOf(const ParsedRecord& record) {
  if (!record.Known || record.Facts.Operation != "restore" || record.Files.empty() ||
      record.Places.size() != record.Files.size() || AnyPending(record.Files)) {
    return std::nullopt;
  }
  EarlierContent content;
  for (std::size_t index = 0; index < record.Files.size(); ++index) {
    content.push_back(
        {record.Files[index], record.Places[index].Address, record.Places[index].Size});
  }
  return content;
}

// An interrupted commit wrote the target only once backup N was complete (every pending file
// renamed over its backup): those hold the target's bytes from before it at the sources' places.
std::optional<EarlierContent> BackupBytesOf(PatchJob job, const ParsedRecord& record, int number) {
  if (!record.Known || record.Facts.Operation != "commit" || number == kSourceFiles) {
    return std::nullopt;
  }
  const std::vector<std::string> files = FilesOf(record, job.Plan, number);
  if (AnyPending(files)) return std::nullopt;
  EarlierContent content;
  for (const SourceEntry& entry : job.Plan.Sources) {
    const std::string backup = BackupName(entry, number);
    if (std::find(files.begin(), files.end(), backup) == files.end()) continue;
    content.push_back({backup, job.Plan.TargetAddress(entry)});
  }
  if (content.empty()) return std::nullopt;
  return content;
}

InterruptedWrites FindInterruptedWrites(PatchJob job) {
  InterruptedWrites found;
  std::vector<EarlierContent> ofCommits;
  for (int number = kSourceFiles; number <= kLastBackup; ++number) {
    for (const RecordKind kind : {RecordKind::kReplace, RecordKind::kRestore}) {
      for (const std::string& name : RecordsOf(job.Plan, number, job.Target, kind)) {
        const ParsedRecord record = ReadRecord(name);
        const std::string& operation = record.Facts.Operation;
        if (record.Known &&
            (!OfThisTarget(job, record) || (operation != "commit" && operation != "restore"))) {
          continue;
        }
        found.Any = true;
        found.Places.insert(found.Places.end(), record.Places.begin(), record.Places.end());
        if (std::optional<EarlierContent> kept = KeptBytesOf(record)) {
          found.Earlier.push_back(std::move(*kept));
        }
        if (std::optional<EarlierContent> backup = BackupBytesOf(job, record, number)) {
          ofCommits.push_back(std::move(*backup));
        }
      }
    }
  }
  for (EarlierContent& content : ofCommits) found.Earlier.push_back(std::move(content));
  return found;
}

// The most bytes that a command may have written at an entry's place: the largest of its
// sources and backups.
std::int64_t LargestWrite(const SourceEntry& entry) {
  std::int64_t largest = 0;
  auto take = [&](const std::string& name) {
    if (name.empty()) return;
    const platform::Result<platform::FileChangeToken> token = platform::ChangeTokenOf(name);
    if (token) largest = std::max(largest, token->Size);
  };
  take(entry.Name);
  take(entry.Name2);
  for (int number = 0; number <= kLastBackup; ++number) take(BackupName(entry, number));
  return largest;
}

// A sector written in part is given back its bytes from before, or given codes for its data
// where that data is wholly new; where neither is known it keeps a mix, which is said.
void ExplainCutWritesMended(Screen& out, const MendedUnits& e) {
  const std::string cut = "An interrupted command had been cut off while it wrote the target: ";
  const std::int64_t whollyNew = e.Units - e.GivenBack - e.LeftMixed;
  if (e.GivenBack > 0) {
    out.Explain(cut + std::to_string(e.GivenBack) +
                " of its sectors, written in part, hold their bytes from before it again, with "
                "their codes.");
  }
  if (whollyNew > 0) {
    out.Explain(cut + std::to_string(whollyNew) +
                " of its sectors, whose data it had written whole, have their codes again.");
  }
  if (e.LeftMixed > 0) {
    out.Explain("WARNING: " + cut + std::to_string(e.LeftMixed) +
                " of its sectors, written in part, could not be given back their bytes from "
                "before it (they are not at hand, or the sector's codes do not confirm them): "
                "they have codes for the data they hold, which may be part old and part new.");
  }
}

// A write into the target that a kill or a crash cut off may have left some of its units broken
// (a disc's sector written in part, its codes wrong). Where a command that writes the target was
// interrupted, those at the sources' places (and at the places a restore's record names) are
// mended first, so that the check reads them: each is given back what it held before that
// command where its record and files know it (a stopped restore's kept bytes, an interrupted
// commit's backup), so that it is wholly old; otherwise it gets codes for the data it holds.
void MendCutWrites(PatchJob job, const Tell<LeftoverEvent>& tell) {
  InterruptedWrites interrupted = FindInterruptedWrites(job);
  if (!interrupted.Any) return;
  std::vector<RecordPlace>& places = interrupted.Places;
  for (const SourceEntry& entry : job.Plan.Sources) {
    places.push_back({job.Plan.TargetAddress(entry), LargestWrite(entry)});
  }
  std::vector<EarlierBytes> earlier;
  for (const EarlierContent& content : interrupted.Earlier) {
    earlier.emplace_back([&content](std::int64_t address, std::span<unsigned char> data) {
      return LayEarlierBytes(content, address, data);
    });
  }
  MendedUnits mended{};
  for (const RecordPlace& place : places) {
    const platform::Result<MendedUnits> units =
        job.Target.Bytes->Mend(place.Address, place.Size, earlier);
    if (!units) {
      tell(FailedBecause{CauseOf(units)});
      continue;
    }
    mended.Units += units->Units;
    mended.GivenBack += units->GivenBack;
    mended.LeftMixed += units->LeftMixed;
  }
  if (mended.Units > 0) ExplainCutWritesMended(job.Run.Out, mended);
}

}  // namespace

bool AnyLeftovers(PatchJob job) {
  const PatchPlan& plan = job.Plan;
  auto anyExists = [](const std::vector<std::string>& names) {
    return std::any_of(names.begin(), names.end(), [](const std::string& name) {
      return platform::FileExists(name) || platform::FileExists(PendingName(name));
    });
  };
  for (int number = kSourceFiles; number <= kLastBackup; ++number) {
    std::vector<std::string> names = RecordPlaces(plan, number, job.Target);
    if (number != kSourceFiles) {
      for (std::string& place : RecordPlaces(plan, number, job.Target, RecordKind::kRestore)) {
        names.push_back(std::move(place));
      }
    }
    for (const SourceEntry& entry : plan.Sources) {
      names.push_back(PendingBackupName(entry, number));
      if (number != kSourceFiles) names.push_back(BeforeRestoreName(entry, number));
    }
    if (anyExists(names)) return true;
  }
  return false;
}

Step<InterruptedCommits> FindInterruptedCommits(PatchJob job, const Tell<LeftoverEvent>& tell) {
  const PatchPlan& plan = job.Plan;
  ResolvedTarget& target = job.Target;
  InterruptedCommits interrupted;
  if (plan.Sources.empty()) return interrupted;
  MendCutWrites(job, tell);
  for (int number = kSourceFiles; number <= kLastBackup; ++number) {
    // A name that is a file of this run is never removed or renamed as a leftover; a commit with
    // this number is refused later for the same reason.
    if (number != kSourceFiles && FindBackupCollision(job.Run.Options, plan, target, number, number,
                                                      BackupFiles::WithCommitFiles)) {
      continue;
    }
    AdoptOlderCompanionNames(job, number);
    std::set<std::string> kept;  // full names whose pending files belong to another's record
    for (const std::string& name : RecordsOf(plan, number, target)) {
      const ParsedRecord record = ReadRecord(name);
      const std::vector<std::string> files = FilesOf(record, plan, number);
      for (const std::string& file : files) kept.insert(RecordedPath(file));
      const bool ours = !record.Known || TiedToPatchAlone(record) || OfThisTarget(job, record);
      if (!ours && OfEndedProcess(job, record)) {
        // Its renames only replaced backups, which are whole once finished; the memory that
        // it wrote went with the process. The record stays while a rename is missing, also one
        // held back over a file changed since the renames began.
        const std::vector<std::string> allowed =
            ReplaceableFiles(name, record, files, number, tell);
        const bool renamed = !AnyPending(allowed) || FinishRenames(allowed);
        if (!renamed) tell(leftover::ReplacementFinished{number, false});
        if (renamed && allowed.size() == files.size()) {
          tell(leftover::RecordOfEndedProcess{record.Facts.Operation, number, record.Facts.Pid,
                                              name, RemoveAndFlush(name)});
        }
        continue;
      }
      if (!ours) {
        tell(leftover::OtherTargetsRecord{record.Facts.Operation, record.Facts.Target, name});
        continue;
      }
      const bool replaced = FinishReplacement(name, record, files, number, tell);
      if (number != kSourceFiles && (!record.Known || record.Facts.Operation == "commit")) {
        interrupted.Records[static_cast<std::size_t>(number)] = name;
        tell(leftover::HalfPatched{number, name, BackupComplete(plan, number)});
      } else if (replaced && RemoveAndFlush(name)) {
        tell(leftover::InterruptedFinished{record.Facts.Operation, number, name});
      }
    }
    DiscardIncompleteRecords(job, number, RecordKind::kReplace);
    DiscardIncompleteFiles(job, number, kept, tell);
    if (number != kSourceFiles) {
      interrupted.StuckRestores[static_cast<std::size_t>(number)] =
          HandleInterruptedRestores(job, number, tell);
    }
  }
  return interrupted;
}

namespace {

std::string Named(int number) {
  return number == kSourceFiles ? std::string("the sources") : "backup " + std::to_string(number);
}

void SayRolledBack(Screen& out, const leftover::RestoreRolledBack& e) {
  const std::string n = std::to_string(e.Number);
  if (e.Whole) {
    out.Explain("A restore of backup " + n +
                " did not complete: the target holds its bytes from before that restore "
                "again, and its record " +
                Quoted(e.Record) + " has been removed. Restoring backup " + n +
                " again completes it.");
  } else {
    out.Explain("A restore of backup " + n + " did not complete (" + Quoted(e.Record) +
                ") and the target's bytes from before it could not be put back; the next run "
                "tries again.");
  }
}

// What the user can do about a stopped restore that stays: the command that completes it, or
// the record to remove.
std::string WayOutOfRestore(const leftover::RestoreStuck& e, bool restoreCompletes) {
  const std::string n = std::to_string(e.Number);
  const std::string record = Quoted(e.Record) + " once the target is known to be whole";
  const std::string text = restoreCompletes && e.BackupComplete
                               ? "Restoring backup " + n + " (type \"" + n +
                                     "\") completes that restore; or remove " + record
                               : "Remove " + record;
  return text + ". A commit with backup " + n + " is refused until then.";
}

void SayRestoreStuck(Screen& out, const leftover::RestoreStuck& e) {
  using Why = leftover::RestoreStuck::Why;
  const std::string n = std::to_string(e.Number);
  std::string text = "A restore of backup " + n + " did not complete (" + Quoted(e.Record) + ")";
  bool restoreCompletes = true;
  switch (e.Reason) {
    case Why::kKeptUnreadable:
      text += " and the target's bytes from before it cannot be put back: " +
              (e.Cause.Error ? FailureReason(e.Cause)
                             : std::string("a file of them is shorter than its place")) +
              ". Nothing was written into the target.";
      break;
    case Why::kNoPlaces:
      text +=
          " and its record does not say where the target's bytes from before it belong. "
          "Nothing was written into the target.";
      break;
    case Why::kTargetShort:
      text += ", and the target " + Quoted(e.TargetName) + " holds " +
              std::to_string(e.TargetSize) + " bytes, fewer than the " + std::to_string(e.Address) +
              " that the restore's places reach: it was replaced or cut since, so nothing was "
              "written into it.";
      restoreCompletes = false;
      break;
    case Why::kTargetChanged:
      text += ", and the target " + Quoted(e.TargetName) + " holds at " +
              std::to_string(e.Address) + " a byte that is neither the one that restore found " +
              "there nor backup " + n + "'s: it was replaced or changed since, so nothing was " +
              "written into it.";
      break;
    case Why::kPutBackFailed:
      text += " and putting back the target's bytes from before it failed" +
              (e.Cause.Error ? ": " + FailureReason(e.Cause) : std::string()) +
              ". The next run tries again.";
      break;
  }
  out.Explain(text + " " + WayOutOfRestore(e, restoreCompletes));
}

void SayReplacementHeld(Screen& out, const leftover::ReplacementHeld& e) {
  const std::string pending = Quoted(e.Pending);
  out.Explain(Quoted(e.File) + " was changed or replaced after an interrupted " + e.Operation +
              " of " + Named(e.Number) + " had begun to replace it, so it was left as it is. " +
              "To keep it, remove " + pending + " and the record " + Quoted(e.Record) +
              "; to finish that " + e.Operation + ", put " + pending +
              " in its place and remove the record.");
}

void SayHalfPatched(Screen& out, const leftover::HalfPatched& e) {
  const std::string n = std::to_string(e.Number);
  std::string text = "WARNING: a commit with backup " + n + " did not complete (" +
                     Quoted(e.Record) + "): the target may be half patched. ";
  if (e.BackupComplete) {
    text += "Restoring backup " + n + " (type \"" + n +
            "\") brings back its bytes from before that commit. A commit with backup " + n +
            " is refused until then, or until that file is removed.";
  } else {
    text += "Backup " + n + " is no longer there to bring back its bytes; a commit with backup " +
            n + " is refused until that file is removed.";
  }
  out.Explain(text);
}

}  // namespace

void SayLeftover(Screen& out, const LeftoverEvent& event) {
  std::visit(
      Cases{
          [&](const leftover::FilesRemoved& e) {
            out.Explain("Removed the unfinished " + Named(e.Number) +
                        " files (ending in \".tmp\") of a command that stopped before it "
                        "changed anything; " +
                        Named(e.Number) + " and the target are as that command found them.");
          },
          [&](const leftover::OtherTargetsRecord& e) {
            out.Explain("A record of an interrupted " + e.Operation + " on another target (" +
                        (e.TargetFact.empty() ? std::string("unknown") : e.TargetFact) +
                        ") exists: " + Quoted(e.Record) +
                        "; this run leaves it and its files alone.");
          },
          [&](const leftover::RestoreOfEndedProcess& e) {
            out.Explain("A restore of backup " + std::to_string(e.Number) + " into process " +
                        std::to_string(e.Pid) +
                        " did not complete; that process has ended, so nothing is put back. "
                        "Its record " +
                        Quoted(e.Record) + " has been removed.");
          },
          [&](const leftover::RecordOfEndedProcess& e) {
            out.Explain("An interrupted " + e.Operation + " of " + Named(e.Number) +
                        " belongs to process " + std::to_string(e.Pid) +
                        ", which has ended (its memory with it): nothing of it is left "
                        "half patched, and " +
                        Named(e.Number) + " is whole. Its record " + Quoted(e.Record) +
                        (e.Removed ? std::string(" has been removed.")
                                   : std::string(" could not be removed; it blocks nothing, and "
                                                 "it may be removed by hand.")));
          },
          [&](const leftover::RestoreRolledBack& e) { SayRolledBack(out, e); },
          [&](const leftover::RestoreStuck& e) { SayRestoreStuck(out, e); },
          [&](const leftover::ReplacementFinished& e) {
            if (e.Complete) {
              out.Explain("Finished replacing " + Named(e.Number) +
                          " by the files that an interrupted command had saved.");
            } else {
              out.Explain("Some files of " + Named(e.Number) +
                          " (ending in \".tmp\") could not be renamed; " + Named(e.Number) +
                          " may be incomplete.");
            }
          },
          [&](const leftover::HalfPatched& e) { SayHalfPatched(out, e); },
          [&](const leftover::ReplacementHeld& e) { SayReplacementHeld(out, e); },
          [&](const leftover::InterruptedFinished& e) {
            out.Explain("Finished an interrupted " + e.Operation + " of " + Named(e.Number) +
                        "; its record " + Quoted(e.Record) + " has been removed.");
          },
          [&](const RefusedTransfer& e) { Say(out, e); },
          [&](const FailedBecause& e) { Say(out, e); },
      },
      event);
}

Step<InterruptedCommits> FindInterruptedCommits(PatchJob job) {
  return FindInterruptedCommits(
      job, [&](const LeftoverEvent& event) { SayLeftover(job.Run.Out, event); });
}

}  // namespace patcher
