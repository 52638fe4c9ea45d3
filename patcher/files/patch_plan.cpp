#include "patcher/files/patch_plan.h"

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "platform/ascii.h"
#include "platform/files.h"
#include "platform/path.h"

namespace patcher {

std::optional<platform::FileId> FileIdOf(const std::string& name) {
  const platform::Result<platform::FileId> id = platform::IdOf(name);
  if (!id) return std::nullopt;
  return *id;
}

bool SameFileKey(const std::string& shortName, const std::optional<platform::FileId>& id,
                 const std::string& otherShortName,
                 const std::optional<platform::FileId>& otherId) {
  if (!shortName.empty() && shortName == otherShortName) return true;
  return id && otherId && *id == *otherId;
}

FileIdentity IdentityOf(const std::string& name) {
  // Without a path (its folder cannot be resolved) the file id alone identifies the file.
  const platform::Result<std::string> path = platform::CanonicalPath(name);
  FileIdentity identity{path ? *path : std::string(), std::nullopt};
  if (const platform::Result<platform::FileId> id = platform::IdOf(name)) identity.Id = *id;
  return identity;
}

bool SameFile(const FileIdentity& a, const FileIdentity& b) {
  if (!a.Path.empty() && a.Path == b.Path) return true;
  return a.Id && b.Id && *a.Id == *b.Id;
}

std::string BackupSuffix(int number) {
  if (number == kSourceFiles) return "";
  std::string suffix(1, '.');
  suffix += std::to_string(number);
  return suffix;
}

std::string BackupName(const SourceEntry& entry, int number) {
  return entry.Name + BackupSuffix(number);
}

namespace {

// The longest folder entry that every supported file system takes (255 bytes on Linux, 255
// UTF-16 units on Windows, which never need more bytes than units).
constexpr std::size_t kLongestEntry = 255;

std::string HashOf(std::string_view text) {
  std::uint64_t hash = 14695981039346656037ull;  // FNV-1a
  for (const char c : text) {
    hash = (hash ^ static_cast<unsigned char>(c)) * 1099511628211ull;
  }
  static constexpr char kDigits[] = "0123456789abcdef";
  std::string digits(16, '0');
  for (std::size_t i = 0; i < digits.size(); ++i) digits[15 - i] = kDigits[(hash >> (4 * i)) & 15];
  return digits;
}

// The companion; one too long for a folder entry is named by the hash of `file` as spelled
// (`wholeName`) or of its own name alone.
std::string CompanionHashing(const std::string& file, std::string_view suffix, bool wholeName) {
  // Both separators end a folder part: on POSIX this may measure less than the entry holds,
  // never more than the name that replaces it.
  const std::size_t slash = file.find_last_of("/\\");
  const std::size_t start = slash == std::string::npos ? 0 : slash + 1;
  if (file.size() - start + suffix.size() <= kLongestEntry) return file + std::string(suffix);
  const std::string_view hashed = std::string_view(file).substr(wholeName ? 0 : start);
  return file.substr(0, start) + "~" + HashOf(hashed) + std::string(suffix);
}

}  // namespace

std::string CompanionName(const std::string& file, std::string_view suffix) {
  // Only the file's own name is hashed: every spelling of its folder ("./", a full path, a
  // symbolic link to the folder) gives the same companion.
  return CompanionHashing(file, suffix, false);
}

std::string OlderCompanionName(const std::string& file, std::string_view suffix) {
  return CompanionHashing(file, suffix, true);
}

std::string PendingName(const std::string& file) {
  return CompanionName(file, ".tmp");
}

std::string PendingBackupName(const SourceEntry& entry, int number) {
  return PendingName(BackupName(entry, number));
}

std::string BeforeRestoreName(const SourceEntry& entry, int number) {
  return CompanionName(BackupName(entry, number), ".before");
}

std::string RecordName(const SourceEntry& entry, int number) {
  return CompanionName(BackupName(entry, number), ".interrupted");
}

// The number syntax of offsets: decimal, or hexadecimal written as "10h", "$10" or "0x10", each
// with an optional sign. The text is first normalised into one notation, then converted.
namespace {

// Brings every notation into the form the conversion reads: "$digits" or "-$digits" for
// hexadecimal. A trailing "h" or a leading "$" or "0x" marks a hexadecimal number.
std::string Normalise(std::string_view text) {
  std::string s = ascii::FoldCase(ascii::TrimBlanks(text));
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

}  // namespace patcher
