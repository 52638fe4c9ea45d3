#include "locator/process_finder.h"

#include <string_view>

namespace locator {
namespace {

// Blanks and control characters, high bytes excluded.
bool IsTrimmable(char c) {
  return static_cast<unsigned char>(c) <= 32;
}

std::string Trimmed(std::string_view text) {
  std::size_t begin = 0;
  std::size_t end = text.size();
  while (begin < end && IsTrimmable(text[begin])) ++begin;
  while (end > begin && IsTrimmable(text[end - 1])) --end;
  return std::string(text.substr(begin, end - begin));
}

// Only A to Z are folded: no locale rules, accented letters stay as they are.
std::string FoldAsciiUpper(std::string_view text) {
  std::string folded(text);
  for (char& c : folded) {
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  }
  return folded;
}

bool Matches(const platform::ProcessEntry& entry, const std::string& name, const std::string& key) {
  return std::to_string(entry.Id) == name || entry.ExeName == name ||
         FoldAsciiUpper(entry.ExeName) == key;
}

}  // namespace

std::uint32_t FindProcess(std::string& name,
                          const std::optional<std::vector<platform::ProcessEntry>>& processes,
                          std::uint32_t ownId) {
  name = Trimmed(name);
  if (!processes) return 0;
  const std::string key = FoldAsciiUpper(name);

  const platform::ProcessEntry* lastExamined = nullptr;
  for (const platform::ProcessEntry& entry : *processes) {
    if (entry.Id == ownId) continue;
    lastExamined = &entry;
    if (Matches(entry, name, key)) break;
  }
  // Without a match the loop has run out and the last examined entry is the fallback.
  if (lastExamined == nullptr) {
    name.clear();
    return 0;
  }
  name = lastExamined->ExeName;
  return lastExamined->Id;
}

bool NameMatches(const platform::ProcessEntry& entry, const std::string& trimmedName) {
  return Matches(entry, trimmedName, FoldAsciiUpper(trimmedName));
}

std::string TrimmedName(const std::string& name) {
  return Trimmed(name);
}

std::uint32_t FindProcess(std::string& name) {
  const std::uint32_t ownId = platform::CurrentProcessId();
  return FindProcess(name, platform::ListProcesses(), ownId);
}

}  // namespace locator
