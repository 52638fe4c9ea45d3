#include "patcher/run_locks.h"

#include <algorithm>

#include "patcher/patch_plan.h"
#include "patcher/run_context.h"
#include "patcher/run_end.h"
#include "patcher/text_utils.h"
#include "platform/files.h"

namespace patcher {

namespace {

// Ends the run when another run holds the file; explains a file that cannot be locked, which the
// run then goes on without.
Ending LockOrFail(RunContext& run, const std::string& name, Outcome failure) {
  const RunLocks::Attempt attempt = run.Locks.Lock(name);
  if (attempt.Outcome == LockOutcome::InUse) {
    run.Out.Explain(Quoted(name) + " is in use by another run; nothing was changed.");
    return Failed{failure, {name}};
  }
  const bool missing = attempt.Error == std::errc::no_such_file_or_directory;
  if (attempt.Outcome == LockOutcome::NotLockable && !missing) {
    run.Out.Explain(Quoted(name) +
                    " cannot be locked against other runs: " + attempt.Error.message());
  }
  return {};
}

}  // namespace

RunLocks::Attempt RunLocks::Lock(const std::string& name) {
  const platform::Result<platform::FileId> id = platform::IdOf(name);
  if (!id) return {LockOutcome::NotLockable, id.Error()};
  const bool held = std::any_of(held_.begin(), held_.end(),
                                [&](const Held& entry) { return entry.Lock->Id() == *id; });
  if (held) return {LockOutcome::AlreadyHeld, {}};
  platform::Result<std::unique_ptr<platform::FileLock>> lock = platform::FileLock::Take(name);
  if (!lock) {
    const bool inUse = lock.Error() == std::errc::resource_unavailable_try_again;
    return {inUse ? LockOutcome::InUse : LockOutcome::NotLockable, lock.Error()};
  }
  held_.push_back({name, std::move(*lock)});
  return {LockOutcome::Taken, {}};
}

void RunLocks::ReleaseReplaced() {
  std::erase_if(held_, [](const Held& entry) {
    const platform::Result<platform::FileId> now = platform::IdOf(entry.Name);
    if (!now) return now.Error() == std::errc::no_such_file_or_directory;
    return *now != entry.Lock->Id();
  });
}

Ending LockSources(RunContext& run, const PatchPlan& plan) {
  for (const SourceEntry& entry : plan.Sources) {
    for (const std::string* name : {&entry.Name, &entry.Name2}) {
      if (name->empty()) continue;
      if (Ending ending = LockOrFail(run, *name, Outcome::kCannotOpenSource)) return ending;
    }
  }
  return {};
}

Ending LockReplacedSources(RunContext& run, const PatchPlan& plan) {
  Ending ending = LockSources(run, plan);
  run.Locks.ReleaseReplaced();
  return ending;
}

Ending LockTargetFile(RunContext& run, const std::string& name) {
  return LockOrFail(run, name, Outcome::kCannotOpenTargetFile);
}

}  // namespace patcher
