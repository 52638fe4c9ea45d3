#pragma once
// How a run ends, as a value: each step returns what it produced or the end of the run, and
// RunPatcher alone draws the final block and returns the exit code.

#include <optional>
#include <string>
#include <string_view>
#include <system_error>
#include <utility>
#include <variant>

#include "patcher/run_context.h"
#include "patcher/run_messages.h"
#include "platform/result.h"

namespace patcher {

// The run is done, as the outcome says; its words, exit code and wait are the outcome's.
struct Finished {
  Outcome What;
  Details Of = {};  // the names and numbers that its words name
};

// The run stopped on an error: the outcome for the error block, and the reason for standard
// error where the failure had one that was not explained yet.
struct Failed {
  Outcome What;
  Details Of = {};
  std::string Reason = {};
};

// The user declined a change: nothing has been changed.
struct Cancelled {};

// A failure that no step expects: the console's (standard output took no more text, or standard
// input could not be read: nobody sees a question or the final block, so the run stops before it
// changes anything more), or a file's that broke off a read or whose size cannot be read.
// Standard error names it, there is no final block, and the run ends with 0 as an abort does.
struct UnexpectedFailure {
  std::string What;  // "write to standard output: Broken pipe", ...
};

using RunEnd = std::variant<Finished, Failed, Cancelled, UnexpectedFailure>;

// What a step that produces nothing returns: empty while the run goes on, or how it ends.
class [[nodiscard]] Ending {
 public:
  Ending() = default;
  Ending(Finished end) : end_(std::move(end)) {}
  Ending(Failed end) : end_(std::move(end)) {}
  Ending(Cancelled end) : end_(end) {}
  Ending(UnexpectedFailure end) : end_(std::move(end)) {}
  Ending(RunEnd end) : end_(std::move(end)) {}

  // Whether the run ends here.
  explicit operator bool() const { return end_.has_value(); }
  const RunEnd& End() const { return *end_; }

 private:
  std::optional<RunEnd> end_;
};

// What a step returns: its value for the next step, or how the run ends.
template <typename T>
class [[nodiscard]] Step {
 public:
  Step(T value) : value_(std::in_place_index<0>, std::move(value)) {}
  Step(Finished end) : value_(std::in_place_index<1>, std::move(end)) {}
  Step(Failed end) : value_(std::in_place_index<1>, std::move(end)) {}
  Step(Cancelled end) : value_(std::in_place_index<1>, end) {}
  Step(UnexpectedFailure end) : value_(std::in_place_index<1>, std::move(end)) {}
  Step(RunEnd end) : value_(std::in_place_index<1>, std::move(end)) {}
  // An ending that ends the run (never an empty one).
  Step(Ending ending) : value_(std::in_place_index<1>, ending.End()) {}

  bool Ended() const { return value_.index() == 1; }
  // The end of the run, for the caller to return.
  const RunEnd& End() const { return std::get<1>(value_); }
  T& operator*() { return std::get<0>(value_); }
  const T& operator*() const { return std::get<0>(value_); }
  T* operator->() { return &std::get<0>(value_); }

 private:
  std::variant<T, RunEnd> value_;
};

// The end of a run whose standard output took no more text; empty while it takes text.
Ending EndIfOutputLost(const Screen& out);
// The end of a run whose standard input could not be read.
UnexpectedFailure InputFailed(std::error_code error);

// Draws the final block of `end` (the error block, the last message, the wait for ENTER) and
// returns the run's exit code.
int DrawRunEnd(RunContext& run, const RunEnd& end);

// The words of the final block of `end`.
std::string RunEndText(const RunEnd& end);

}  // namespace patcher
