/*
 * Builds pieces of file names from offsets and titles and judges whether a finished name may be
 * written. Letters are compared as plain ASCII, so the locale changes no result. The functions
 * keep no state and need no order of calls; the final check includes the test for reserved names,
 * which ignores letter case.
 */
#include "formats/file_names.h"

#include <algorithm>

namespace formats {
namespace {

constexpr std::size_t kLongestTitle = 40;
constexpr std::size_t kLongestName = 120;

bool IsNameLetter(char c) {
  return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-';
}

char Upper(char c) {
  return c >= 'a' && c <= 'z' ? static_cast<char>(c - 'a' + 'A') : c;
}

}  // namespace

std::string HexDigits(std::uint64_t value, int digits) {
  static constexpr char kDigits[] = "0123456789ABCDEF";
  char text[16];
  int start = 16;
  // Runs once even for 0, which gives "0"; a 64-bit value fills at most the 16 places.
  do {
    text[--start] = kDigits[value & 0xF];
    value >>= 4;
  } while (value != 0);
  // Pads but never cuts: 0x1F with 6 digits has start 14, so width 6 puts four zeros before 1F.
  const int width = std::max(16 - start, std::min(digits, 16));
  return std::string(static_cast<std::size_t>(width - (16 - start)), '0')
      .append(text + start, static_cast<std::size_t>(16 - start));
}

std::string TitleForName(std::string_view title) {
  std::string name;
  name.reserve(kLongestTitle);
  for (const char c : title) {
    if (IsNameLetter(c)) {
      name.push_back(c);
    } else if (!name.empty() && name.back() != '_') {
      // Waits for a kept character, so no '_' leads: " Max  HP!" becomes Max_HP_, and the trim
      // below drops the last one.
      name.push_back('_');
    }
    if (name.size() >= kLongestTitle) break;
  }
  while (!name.empty() && name.back() == '_') name.pop_back();
  return name;
}

bool IsReservedWindowsName(std::string_view name) {
  // Without a dot, find gives npos, which min turns into the whole length; "con .txt" leaves the
  // stem con.
  std::string_view stem = name.substr(0, std::min(name.find('.'), name.size()));
  while (!stem.empty() && stem.back() == ' ') stem.remove_suffix(1);
  const auto is = [&](std::string_view device) {
    return stem.size() >= device.size() && std::equal(device.begin(), device.end(), stem.begin(),
                                                      [](char d, char c) { return d == Upper(c); });
  };
  if (stem.size() == 3) return is("CON") || is("PRN") || is("AUX") || is("NUL");
  return stem.size() == 4 && (is("COM") || is("LPT")) && stem[3] >= '0' && stem[3] <= '9';
}

bool IsSafeFileName(std::string_view name) {
  if (name.empty() || name.size() > kLongestName || name == "." || name == "..") return false;
  if (name.back() == '.' || IsReservedWindowsName(name)) return false;
  return std::all_of(name.begin(), name.end(),
                     [](char c) { return IsNameLetter(c) || c == '_' || c == '.'; });
}

}  // namespace formats
