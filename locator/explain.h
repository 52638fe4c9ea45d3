#pragma once
// The explanations that go to standard error, one line each, so that standard output keeps
// nothing but the result.

#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/process.h"

namespace locator {

inline constexpr std::string_view kExplanationPrefix = "Oskavendrile: ";

// Takes one line of explanation, without prefix and line end.
using Explain = std::function<void(std::string_view line)>;

// An Explain that may be left empty: then the lines go nowhere.
class Explainer {
 public:
  explicit Explainer(const Explain& sink) : sink_(sink) {}
  void operator()(const std::string& line) const {
    if (sink_) sink_(line);
  }

 private:
  const Explain& sink_;
};

// Writes "Oskavendrile: " + line to standard error.
void ExplainOnStandardError(std::string_view line);

// An address as "0x" and at least 8 hexadecimal digits.
std::string AddressText(std::uint64_t address);
// "0x...-0x..." for the bytes of a region.
std::string RangeText(std::uint64_t base, std::uint64_t size);

// Up to `count` different executable names of the list, the closest to `typed` first (by edit
// distance, letter case of A to Z aside); ties in list order.
std::vector<std::string> ClosestNames(const std::vector<platform::ProcessEntry>& processes,
                                      std::string_view typed, std::size_t count = 3);

// "a, b and c"
std::string Listed(const std::vector<std::string>& items);

}  // namespace locator
