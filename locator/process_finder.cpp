/*
 * Picks one process from a list by trimming the requested name and testing the entries' id text
 * and executable name in turn. One pass serves both the match and the fallback, and the name
 * argument doubles as output, so the caller learns which process was taken.
 */
#include "locator/process_finder.h"

#include <string_view>

#include "platform/ascii.h"

namespace locator {
namespace {

bool Matches(const platform::ProcessEntry& entry, const std::string& name, const std::string& key) {
  return std::to_string(entry.Id) == name || entry.ExeName == name ||
         ascii::FoldCase(entry.ExeName) == key;
}

}  // namespace

std::uint32_t FindProcess(std::string& name, const platform::ProcessList& processes,
                          std::uint32_t ownId) {
  name = std::string(ascii::TrimBlanks(name));
  if (!processes) return 0;
  const std::string key = ascii::FoldCase(name);

  const platform::ProcessEntry* lastExamined = nullptr;
  for (const platform::ProcessEntry& entry : *processes) {
    if (entry.Id == ownId) continue;
    // Recorded before the match test: a break leaves the match here, a full pass the last entry
    // looked at. Ids 4, 9 and 12 with own id 12 and no match give 9.
    lastExamined = &entry;
    if (Matches(entry, name, key)) break;
  }
  // Without a match the loop has run out and the last examined entry is the fallback.
  if (lastExamined == nullptr) {
    // Unlike the failed listing above, which keeps the trimmed name, a list without candidates
    // clears it.
    name.clear();
    return 0;
  }
  name = lastExamined->ExeName;
  return lastExamined->Id;
}

bool NameMatches(const platform::ProcessEntry& entry, const std::string& trimmedName) {
  return Matches(entry, trimmedName, ascii::FoldCase(trimmedName));
}

std::string TrimmedName(const std::string& name) {
  return std::string(ascii::TrimBlanks(name));
}

std::uint32_t FindProcess(std::string& name) {
  const std::uint32_t ownId = platform::CurrentProcessId();
  return FindProcess(name, platform::ListProcesses(), ownId);
}

}  // namespace locator
