#pragma once
// Small text helpers shared by the steps that read user-written text.

#include <string>
#include <string_view>

namespace patcher {

// Blanks are every character with code 32 or less: blank, tab and the other control characters.
inline bool IsBlank(char c) {
  return static_cast<unsigned char>(c) <= 32;
}

// The text between double quotes, as messages quote names.
inline std::string Quoted(std::string_view text) {
  std::string quoted;
  quoted.reserve(text.size() + 2);
  quoted.append(1, '"').append(text).append(1, '"');
  return quoted;
}

// The text without blanks at either end.
inline std::string_view TrimBlanks(std::string_view text) {
  while (!text.empty() && IsBlank(text.front())) text.remove_prefix(1);
  while (!text.empty() && IsBlank(text.back())) text.remove_suffix(1);
  return text;
}

}  // namespace patcher
