#pragma once
// For tests that call one step of the patcher: the end of the run that the step returned is drawn
// as the run's top draws it, so that the transcript is the program's.

#include <optional>
#include <string>
#include <utility>
#include <variant>

#include "patcher/outcomes.h"

namespace testing_support {

// How a step ended the run, after its final block was drawn.
enum class DrawnEnd { kNone, kFinished, kFailed, kCancelled };

inline DrawnEnd DrawEnd(patcher::RunContext& run, const patcher::Ending& ending) {
  if (!ending) return DrawnEnd::kNone;
  patcher::DrawRunEnd(run, ending.End());
  if (std::holds_alternative<patcher::Failed>(ending.End())) return DrawnEnd::kFailed;
  if (std::holds_alternative<patcher::Cancelled>(ending.End())) return DrawnEnd::kCancelled;
  return DrawnEnd::kFinished;
}

// The step's value; nullopt when it ended the run, whose final block is drawn.
template <typename T>
std::optional<T> ValueOrDrawEnd(patcher::RunContext& run, patcher::Step<T> step) {
  if (!step.Ended()) return std::move(*step);
  DrawEnd(run, step.End());
  return std::nullopt;
}

}  // namespace testing_support

namespace testing_support {

// The message of the error with which a step ended the run; "" when the run goes on or ended
// otherwise.
inline std::string FailureMessage(const patcher::Ending& ending) {
  if (!ending) return "";
  const auto* failed = std::get_if<patcher::Failed>(&ending.End());
  return failed ? patcher::RunEndText(*failed) : "";
}

}  // namespace testing_support
