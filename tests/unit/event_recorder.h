#pragma once
// The one recorder of a step's events: it keeps every event that the step tells, in order, for a
// test to look at as values.

#include <variant>
#include <vector>

#include "patcher/run.h"

template <typename Event>
class EventRecorder {
 public:
  std::vector<Event> Heard;

  // Where the step tells its events (of Event, or of one of its alternatives).
  template <typename Told = Event>
  patcher::Tell<Told> Tell() {
    return [this](const Told& event) { Heard.emplace_back(event); };
  }

  // The events of one kind, in order.
  template <typename Kind>
  std::vector<Kind> Of() const {
    std::vector<Kind> found;
    for (const Event& event : Heard) {
      if (const Kind* kind = std::get_if<Kind>(&event)) found.push_back(*kind);
    }
    return found;
  }
};
