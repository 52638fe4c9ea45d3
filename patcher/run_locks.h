#pragma once
// A run keeps every other run off its files from start-up to its end: it locks each source of
// both patches (a source's lock stands for its backups and the commit's pending files beside
// them) and a file target. A second run on any of them ends at once and touches nothing, so it
// never takes another run's pending backups for the leftovers of an interrupted commit. The
// system drops the locks with the process, however it ends.

#include <memory>
#include <string>
#include <system_error>
#include <vector>

#include "platform/file_lock.h"

namespace patcher {
class Ending;
}

namespace patcher {

struct RunContext;
struct PatchPlan;

enum class LockOutcome {
  Taken,        // the file is locked now
  AlreadyHeld,  // this run holds it by another name (or the same)
  InUse,        // another run holds it
  NotLockable,  // the file cannot be locked (missing, another kind, ...): the run's own opens
                // of it report what is wrong
};

class RunLocks {
 public:
  struct Attempt {
    LockOutcome Outcome;
    std::error_code Error;  // why the file is not lockable
  };
  // Locks the file under the name unless this run holds it already.
  Attempt Lock(const std::string& name);
  // Lets go of each file that is no longer under the name it was locked by: one that this run
  // has replaced, or that was removed. Under Windows a lock names the file's identity, which the
  // file system may give to a new file once the old one is gone; kept, it would refuse an
  // unrelated run on that new file.
  void ReleaseReplaced();

 private:
  struct Held {
    std::string Name;
    std::unique_ptr<platform::FileLock> Lock;
  };
  std::vector<Held> held_;
};

// Locks every source of the plan (first and second patch) that this run does not hold yet; also
// the file that a rename has put under a source's name since. Ends the run with
// "can`t open source file: ..." when another run holds one.
Ending LockSources(RunContext& run, const PatchPlan& plan);
// After this run has put new files under its sources' names: locks them, then lets go of the
// files they replaced.
Ending LockReplacedSources(RunContext& run, const PatchPlan& plan);
// Locks a file target; ends the run with "can`t open target file: ..." when another run holds it.
Ending LockTargetFile(RunContext& run, const std::string& name);

}  // namespace patcher
