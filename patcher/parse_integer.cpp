// The number syntax of offsets: decimal, or hexadecimal written as "10h", "$10" or "0x10", each
// with an optional sign. The text is first normalised into one notation, then converted.

#include "patcher/parse_integer.h"

#include <string>

#include "patcher/text_utils.h"

namespace patcher {

namespace {

// Brings every notation into the form the conversion reads: "$digits" or "-$digits" for
// hexadecimal. A trailing "h" or a leading "$" or "0x" marks a hexadecimal number.
std::string Normalise(std::string_view text) {
  std::string s = ascii::FoldCase(TrimBlanks(text));
  bool hex = false;
  while (!s.empty() && s.back() == 'h') {
    s.pop_back();
    hex = true;
  }
  while (!s.empty() && s.front() == '$') {
    s.erase(0, 1);
    hex = true;
  }
  if (s.starts_with("0x")) {
    s.erase(0, 2);
    hex = true;
  }
  if (s.size() > 1 && s.front() == '+') s.erase(0, 1);
  if (!hex) return s;
  const bool signFirst = s.size() > 1 && s.front() == '-';
  std::string marked = signFirst ? "-$" : "$";
  marked.append(std::string_view(s).substr(signFirst ? 1 : 0));
  return marked;
}

int HexDigit(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

int DecimalDigit(char c) {
  return c >= '0' && c <= '9' ? c - '0' : -1;
}

// Reads digits from `pos` while the value may still grow by one more digit; the arithmetic wraps
// modulo 2^64. Returns the number of digits taken.
std::size_t ReadDigits(std::string_view s, std::size_t& pos, std::uint64_t base,
                       std::uint64_t limit, int (*digit)(char), std::uint64_t& value) {
  std::size_t taken = 0;
  // A value above the limit (a negative one as well, read as unsigned) ends the reading.
  while (pos < s.size() && digit(s[pos]) >= 0 && value <= limit) {
    value = value * base + static_cast<std::uint64_t>(digit(s[pos]));
    ++pos;
    ++taken;
  }
  return taken;
}

bool IsHexPrefix(std::string_view rest) {
  if (rest.empty()) return false;
  if (rest[0] == '$' || rest[0] == 'x' || rest[0] == 'X') return true;
  return rest.size() > 1 && rest[0] == '0' && (rest[1] == 'x' || rest[1] == 'X');
}

std::optional<std::int64_t> Convert(std::string_view s) {
  if (s.empty()) return std::nullopt;
  std::size_t pos = 0;
  while (pos < s.size() && s[pos] == ' ') ++pos;
  bool negative = false;
  if (pos < s.size() && (s[pos] == '-' || s[pos] == '+')) {
    negative = s[pos] == '-';
    ++pos;
  }
  std::uint64_t value = 0;
  std::size_t taken = 0;
  const bool hex = IsHexPrefix(s.substr(pos));
  if (hex) {
    pos += s[pos] == '0' ? 2u : 1u;
    taken = ReadDigits(s, pos, 16, 0x0FFFFFFFFFFFFFFFull, HexDigit, value);
  } else {
    taken = ReadDigits(s, pos, 10, 922337203685477580ull, DecimalDigit, value);
  }
  if (negative) value = 0 - value;
  const auto result = static_cast<std::int64_t>(value);
  if (taken == 0 || pos != s.size()) return std::nullopt;
  // A decimal number that overflowed into the other sign is out of range.
  if (!hex && result != 0 && (result < 0) != negative) return std::nullopt;
  return result;
}

}  // namespace

std::optional<std::int64_t> TryParseInteger(std::string_view text) {
  return Convert(Normalise(text));
}

Step<std::int64_t> ParseInteger(std::string_view text) {
  if (auto value = TryParseInteger(text)) return *value;
  return Failed{Outcome::kWrongInteger, {std::string(text)}};
}

}  // namespace patcher
