#pragma once
// The ways a run ends: the error exit, the normal finish, and the catch-alls around operations.

#include <exception>
#include <new>
#include <string>
#include <string_view>
#include <system_error>
#include <utility>

#include "patcher/run_context.h"
#include "platform/result.h"

namespace patcher {

// Raised after an error has been reported; unwinds to the nearest catch-all. Deliberately not a
// std::exception, so only handlers that mean to catch everything see it.
struct SilentAbort {};

// Raised by Finish to end the run with an exit code; no operation's handler catches it.
struct RunFinished {
  int ExitCode;
};

// Prints the error block, waits for ENTER unless in batch use, and raises SilentAbort.
[[noreturn]] void Fail(RunContext& run, std::string_view message);

// Prints the final message (and "[auto exit]" or a wait when `wait` is set) and ends the run.
[[noreturn]] void Finish(RunContext& run, std::string_view message, int exitCode, bool wait);

// A platform call's failure inside an operation: raises std::system_error, which the nearest
// catch-all below takes.
void Must(platform::Result<void> done);
template <typename T>
T Must(platform::Result<T> result) {
  if (!result) throw std::system_error(result.Error());
  return std::move(*result);
}

// What a failure caught by a catch-all was, for standard error.
std::string FailureReason(const std::exception& failure);

// Runs `operation`; false when it failed (an abort, a platform error, exhausted memory), with
// the reason in `reason` where one is given (empty for an abort, which has been reported). A
// Finish passes through.
template <typename Operation>
bool Succeeds(Operation&& operation, std::string* reason = nullptr) {
  try {
    operation();
  } catch (const SilentAbort&) {
    return false;
  } catch (const std::exception& failure) {
    if (reason) *reason = FailureReason(failure);
    return false;
  }
  return true;
}

// Runs `operation`; any failure in it (an abort, a platform error, exhausted memory) becomes
// Fail(failMessage), with the failure's reason on standard error. A Finish passes through.
template <typename Operation>
void FailOnError(RunContext& run, std::string_view failMessage, Operation&& operation) {
  std::string reason;
  if (Succeeds(operation, &reason)) return;
  if (!reason.empty()) run.Out.Explain(reason);
  Fail(run, failMessage);
}

}  // namespace patcher
