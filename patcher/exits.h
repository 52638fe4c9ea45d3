#pragma once
// The ways a run ends: the error exit, the normal finish, and the catch-alls around operations.

#include <exception>
#include <new>
#include <string_view>
#include <system_error>

#include "patcher/run_context.h"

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

// Runs `operation`; false when it failed (an abort, a platform error, exhausted memory). A Finish
// passes through.
template <typename Operation>
bool Succeeds(Operation&& operation) {
  try {
    operation();
  } catch (const SilentAbort&) {
    return false;
  } catch (const std::exception&) {
    return false;
  }
  return true;
}

// Runs `operation`; any failure in it (an abort, a platform error, exhausted memory) becomes
// Fail(failMessage). A Finish passes through.
template <typename Operation>
void FailOnError(RunContext& run, std::string_view failMessage, Operation&& operation) {
  if (!Succeeds(operation)) Fail(run, failMessage);
}

}  // namespace patcher
