// What an earlier run left behind when it stopped in the middle of a command that replaces files
// (killed, or the machine went down): pending files and the record of a command that has begun
// to rename them. Found once, before the first check pass, beside every source, so that the
// order of the patch's lines does not matter; everything said goes to standard error.

#include "patcher/interrupted_commit.h"

#include <algorithm>
#include <set>
#include <string>
#include <vector>

#include "patcher/backup_collisions.h"
#include "patcher/text_utils.h"
#include "patcher/write_engine.h"
#include "platform/files.h"

namespace patcher {

namespace {

std::string Named(int number) {
  return number == kSourceFiles ? std::string("the sources") : "backup " + std::to_string(number);
}

// The records of `number` beside any source of the plan, each once.
std::vector<std::string> RecordsOf(const PatchPlan& plan, int number,
                                   const ResolvedTarget& target) {
  std::vector<std::string> records;
  for (const std::string& name : RecordPlaces(plan, number, target)) {
    if (platform::FileExists(name) &&
        std::find(records.begin(), records.end(), name) == records.end()) {
      records.push_back(name);
    }
  }
  return records;
}

// The files that a record renames; an older record names none, so they are the plan's backups.
std::vector<std::string> FilesOf(const ParsedRecord& record, const PatchPlan& plan, int number) {
  if (record.Known) return record.Files;
  std::vector<std::string> names;
  for (const SourceEntry& entry : plan.Sources) names.push_back(BackupName(entry, number));
  return names;
}

bool AnyPending(const std::vector<std::string>& files) {
  return std::any_of(files.begin(), files.end(), [](const std::string& file) {
    return platform::FileExists(PendingName(file));
  });
}

// Without a record, the earlier command stopped while it was still saving: its pending files may
// be incomplete and nothing has been replaced, so they are removed.
void DiscardIncompleteFiles(RunContext& run, const PatchPlan& plan, const ResolvedTarget& target,
                            int number, const std::set<std::string>& kept) {
  bool removed = false;
  for (const SourceEntry& entry : plan.Sources) {
    const std::string file = BackupName(entry, number);
    const std::string pending = PendingName(file);
    if (kept.count(platform::FullPath(file)) || !platform::FileExists(pending) ||
        IsGivenFile(run.Options, plan, target, pending)) {
      continue;
    }
    removed = RemoveAndFlush(pending) || removed;
  }
  if (!removed) return;
  run.Out.Explain("Removed the unfinished " + Named(number) +
                  " files (ending in \".tmp\") of a command that stopped before it changed "
                  "anything; " +
                  Named(number) + " and the target are as that command found them.");
}

// A record still under its pending name was never complete: the command stopped before it renamed
// anything, so the pending record goes with the other unfinished files.
void DiscardIncompleteRecords(RunContext& run, const PatchPlan& plan, const ResolvedTarget& target,
                              int number) {
  for (const std::string& place : RecordPlaces(plan, number, target)) {
    const std::string pending = PendingName(place);
    if (!platform::FileExists(pending) || IsGivenFile(run.Options, plan, target, pending)) continue;
    if (RemoveAndFlush(pending)) {
      run.Out.Explain("Removed the unfinished record " + Quoted(pending) +
                      " of a command that stopped before it changed anything.");
    }
  }
}

// A restore that was stopped leaves the target's bytes from before it; backup N is whole, so
// restoring it again completes what was begun.
void DiscardRestoreLeftovers(RunContext& run, const PatchPlan& plan, const ResolvedTarget& target,
                             int number) {
  bool removed = false;
  for (const SourceEntry& entry : plan.Sources) {
    const std::string saved = PendingName(BeforeRestoreName(entry, number));
    if (!platform::FileExists(saved) || IsGivenFile(run.Options, plan, target, saved)) continue;
    removed = RemoveAndFlush(saved) || removed;
  }
  if (removed) {
    run.Out.Explain("Removed what a stopped restore of backup " + std::to_string(number) +
                    " had kept; restoring backup " + std::to_string(number) +
                    " again completes it.");
  }
}

// With a record, every pending file was complete before the first one replaced its file: the
// replacement is finished.
void FinishReplacement(RunContext& run, const std::vector<std::string>& files, int number) {
  if (!AnyPending(files)) return;
  if (FinishRenames(files)) {
    run.Out.Explain("Finished replacing " + Named(number) +
                    " by the files that an interrupted command had saved.");
  } else {
    run.Out.Explain("Some files of " + Named(number) +
                    " (ending in \".tmp\") could not be renamed; " + Named(number) +
                    " may be incomplete.");
  }
}

bool BackupComplete(const PatchPlan& plan, int number) {
  return std::all_of(plan.Sources.begin(), plan.Sources.end(), [&](const SourceEntry& entry) {
    return platform::TypeOf(BackupName(entry, number)) == platform::FileType::Regular;
  });
}

void WarnHalfPatched(RunContext& run, const PatchPlan& plan, const std::string& record,
                     int number) {
  const std::string n = std::to_string(number);
  std::string text = "WARNING: a commit with backup " + n + " did not complete (" + Quoted(record) +
                     "): the target may be half patched. ";
  if (BackupComplete(plan, number)) {
    text += "Restoring backup " + n + " (type \"" + n +
            "\") brings back its bytes from before that commit. A commit with backup " + n +
            " is refused until then, or until that file is removed.";
  } else {
    text += "Backup " + n + " is no longer there to bring back its bytes; a commit with backup " +
            n + " is refused until that file is removed.";
  }
  run.Out.Explain(text);
}

}  // namespace

InterruptedCommits FindInterruptedCommits(RunContext& run, const PatchPlan& plan,
                                          const ResolvedTarget& target) {
  InterruptedCommits interrupted;
  if (plan.Sources.empty()) return interrupted;
  const std::string thisTarget = TargetFact(target);
  for (int number = kSourceFiles; number <= kLastBackup; ++number) {
    // A name that is a file of this run is never removed or renamed as a leftover; a commit with
    // this number is refused later for the same reason.
    if (number != kSourceFiles && FindBackupCollision(run.Options, plan, target, number, number,
                                                      BackupFiles::WithCommitFiles)) {
      continue;
    }
    std::set<std::string> kept;  // full names whose pending files belong to another's record
    for (const std::string& name : RecordsOf(plan, number, target)) {
      const ParsedRecord record = ReadRecord(name);
      const std::vector<std::string> files = FilesOf(record, plan, number);
      if (record.Known && record.Facts.Target != thisTarget) {
        for (const std::string& file : files) kept.insert(platform::FullPath(file));
        run.Out.Explain("A record of an interrupted " + record.Facts.Operation +
                        " on another target (" + record.Facts.Target + ") exists: " + Quoted(name) +
                        "; this run leaves it and its files alone.");
        continue;
      }
      FinishReplacement(run, files, number);
      for (const std::string& file : files) kept.insert(platform::FullPath(file));
      if (number != kSourceFiles && (!record.Known || record.Facts.Operation == "commit")) {
        interrupted.Records[static_cast<std::size_t>(number)] = name;
        WarnHalfPatched(run, plan, name, number);
      } else if (RemoveAndFlush(name)) {
        run.Out.Explain("Finished an interrupted " + record.Facts.Operation + " of " +
                        Named(number) + "; its record " + Quoted(name) + " has been removed.");
      }
    }
    DiscardIncompleteRecords(run, plan, target, number);
    DiscardIncompleteFiles(run, plan, target, number, kept);
    if (number != kSourceFiles) DiscardRestoreLeftovers(run, plan, target, number);
  }
  return interrupted;
}

}  // namespace patcher
