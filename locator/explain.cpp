/*
 * Builds the parts of explanations: addresses, ranges, lists, and the process names nearest to a
 * mistyped one. ClosestNames ranks the names by EditDistance, and Listed joins such results into a
 * phrase. ExplainOnStandardError puts the prefix in front of a finished line and writes it.
 */
#include "locator/explain.h"

#include <algorithm>
#include <numeric>

#include "locator/report.h"
#include "platform/ascii.h"
#include "platform/standard_error.h"

namespace locator {
namespace {

// Keeps one row of the distance table and overwrites it for each letter of `a`; `diagonal` saves
// the upper left value before it is lost. From "game" to "GAME.exe" the distance is 4, for the
// four characters added.
std::size_t EditDistance(std::string_view a, std::string_view b) {
  std::vector<std::size_t> row(b.size() + 1);
  std::iota(row.begin(), row.end(), std::size_t{0});
  for (std::size_t i = 1; i <= a.size(); ++i) {
    std::size_t diagonal = row[0];
    row[0] = i;
    for (std::size_t j = 1; j <= b.size(); ++j) {
      const std::size_t above = row[j];
      const std::size_t change =
          diagonal + (ascii::FoldCase(a[i - 1]) == ascii::FoldCase(b[j - 1]) ? 0 : 1);
      row[j] = std::min({above + 1, row[j - 1] + 1, change});
      diagonal = above;
    }
  }
  return row[b.size()];
}

}  // namespace

void ExplainOnStandardError(std::string_view line) {
  platform::WriteStandardErrorLine(std::string(kExplanationPrefix) + std::string(line));
}

std::string AddressText(std::uint64_t address) {
  return FormatResult(address, 2);
}

// The end is the last byte, not the one after: base 0x10000 and size 0x1000 end at 0x10FFF. The
// size must not be 0.
std::string RangeText(std::uint64_t base, std::uint64_t size) {
  return AddressText(base) + "-" + AddressText(base + size - 1);
}

std::vector<std::string> ClosestNames(const std::vector<platform::ProcessEntry>& processes,
                                      std::string_view typed, std::size_t count) {
  std::vector<std::pair<std::size_t, std::string>> names;
  for (const platform::ProcessEntry& entry : processes) {
    // A program that runs several times is listed once.
    const bool known = std::any_of(names.begin(), names.end(),
                                   [&](const auto& name) { return name.second == entry.ExeName; });
    if (!known && !entry.ExeName.empty()) {
      names.emplace_back(EditDistance(typed, entry.ExeName), entry.ExeName);
    }
  }
  std::stable_sort(names.begin(), names.end(),
                   [](const auto& a, const auto& b) { return a.first < b.first; });
  std::vector<std::string> closest;
  for (std::size_t i = 0; i < names.size() && i < count; ++i) closest.push_back(names[i].second);
  return closest;
}

std::string Listed(const std::vector<std::string>& items) {
  std::string text;
  for (std::size_t i = 0; i < items.size(); ++i) {
    if (i > 0) text += i + 1 == items.size() ? " and " : ", ";
    text += items[i];
  }
  return text;
}

}  // namespace locator
