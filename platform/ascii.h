#pragma once
// Blanks and letters in text that users and other programs write: byte rules, no locale, the same
// on every system. Pure; no OS headers.

#include <string>
#include <string_view>

namespace ascii {

// Blanks are every character with code 32 or less: blank, tab and the other control characters.
// Bytes of 128 and above are ordinary text.
constexpr bool IsBlank(char c) {
  return static_cast<unsigned char>(c) <= 32;
}

// The text without blanks at either end.
constexpr std::string_view TrimBlanks(std::string_view text) {
  while (!text.empty() && IsBlank(text.front())) text.remove_prefix(1);
  while (!text.empty() && IsBlank(text.back())) text.remove_suffix(1);
  return text;
}

// A to Z become a to z; every other byte, accented letters included, stays as it is.
constexpr char FoldCase(char c) {
  return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c;
}

// The letters A to Z and a to z.
constexpr bool IsLetter(char c) {
  return FoldCase(c) >= 'a' && FoldCase(c) <= 'z';
}

inline std::string FoldCase(std::string_view text) {
  std::string folded(text);
  for (char& c : folded) c = FoldCase(c);
  return folded;
}

}  // namespace ascii
