#include "platform/text_encoding.h"

namespace platform {

namespace {

constexpr std::string_view kByteOrderMark = "\xEF\xBB\xBF";
constexpr std::string_view kUtf16LittleEndianMark = "\xFF\xFE";
constexpr std::string_view kUtf16BigEndianMark = "\xFE\xFF";
constexpr char32_t kReplacementCharacter = 0xFFFD;
constexpr char kEndOfFileMark = 26;  // Ctrl-Z

enum class Utf16Order { None, LittleEndian, BigEndian };

Utf16Order Utf16OrderOf(std::string_view bytes) {
  if (bytes.starts_with(kUtf16LittleEndianMark)) return Utf16Order::LittleEndian;
  if (bytes.starts_with(kUtf16BigEndianMark)) return Utf16Order::BigEndian;
  return Utf16Order::None;
}

char16_t Utf16UnitAt(std::string_view bytes, std::size_t at, Utf16Order order) {
  const auto first = static_cast<unsigned char>(bytes[at]);
  const auto second = static_cast<unsigned char>(bytes[at + 1]);
  return order == Utf16Order::LittleEndian ? static_cast<char16_t>(first | second << 8)
                                           : static_cast<char16_t>(first << 8 | second);
}

bool IsHighSurrogate(char16_t unit) {
  return unit >= 0xD800 && unit <= 0xDBFF;
}

bool IsLowSurrogate(char16_t unit) {
  return unit >= 0xDC00 && unit <= 0xDFFF;
}

void AppendUtf8(std::string& text, char32_t code) {
  const auto byte = [&text](char32_t value) { text.push_back(static_cast<char>(value)); };
  if (code < 0x80) {
    byte(code);
  } else if (code < 0x800) {
    byte(0xC0 | code >> 6);
    byte(0x80 | (code & 0x3F));
  } else if (code < 0x10000) {
    byte(0xE0 | code >> 12);
    byte(0x80 | (code >> 6 & 0x3F));
    byte(0x80 | (code & 0x3F));
  } else {
    byte(0xF0 | code >> 18);
    byte(0x80 | (code >> 12 & 0x3F));
    byte(0x80 | (code >> 6 & 0x3F));
    byte(0x80 | (code & 0x3F));
  }
}

// The UTF-16 units after the byte-order mark, as UTF-8.
std::string Utf16ToUtf8(std::string_view bytes, Utf16Order order) {
  std::string text;
  text.reserve(bytes.size());
  std::size_t at = kUtf16LittleEndianMark.size();
  while (bytes.size() - at >= 2) {
    const char16_t unit = Utf16UnitAt(bytes, at, order);
    at += 2;
    if (IsHighSurrogate(unit) && bytes.size() - at >= 2 &&
        IsLowSurrogate(Utf16UnitAt(bytes, at, order))) {
      const char16_t low = Utf16UnitAt(bytes, at, order);
      at += 2;
      AppendUtf8(text, 0x10000 + (static_cast<char32_t>(unit - 0xD800) << 10) + (low - 0xDC00u));
    } else if (IsHighSurrogate(unit) || IsLowSurrogate(unit)) {
      AppendUtf8(text, kReplacementCharacter);
    } else {
      AppendUtf8(text, unit);
    }
  }
  if (at < bytes.size()) AppendUtf8(text, kReplacementCharacter);  // half a unit at the end
  return text;
}

bool IsContinuation(unsigned char byte) {
  return (byte & 0xC0) == 0x80;
}

// The length of the sequence that `lead` begins and the range its second byte must lie in (which
// excludes overlong forms, surrogates and code points above U+10FFFF); 0 for a byte that begins
// no sequence.
struct Lead {
  std::size_t Length;
  unsigned char SecondLow;
  unsigned char SecondHigh;
};

Lead LeadOf(unsigned char byte) {
  if (byte < 0x80) return {1, 0, 0};
  if (byte >= 0xC2 && byte <= 0xDF) return {2, 0x80, 0xBF};
  if (byte == 0xE0) return {3, 0xA0, 0xBF};
  if (byte == 0xED) return {3, 0x80, 0x9F};
  if (byte >= 0xE1 && byte <= 0xEF) return {3, 0x80, 0xBF};
  if (byte == 0xF0) return {4, 0x90, 0xBF};
  if (byte >= 0xF1 && byte <= 0xF3) return {4, 0x80, 0xBF};
  if (byte == 0xF4) return {4, 0x80, 0x8F};
  return {0, 0, 0};
}

}  // namespace

bool IsValidUtf8(std::string_view bytes) {
  std::size_t i = 0;
  while (i < bytes.size()) {
    const Lead lead = LeadOf(static_cast<unsigned char>(bytes[i]));
    if (lead.Length == 0 || bytes.size() - i < lead.Length) return false;
    if (lead.Length > 1) {
      const auto second = static_cast<unsigned char>(bytes[i + 1]);
      if (second < lead.SecondLow || second > lead.SecondHigh) return false;
      for (std::size_t k = 2; k < lead.Length; ++k) {
        if (!IsContinuation(static_cast<unsigned char>(bytes[i + k]))) return false;
      }
    }
    i += lead.Length;
  }
  return true;
}

std::size_t NameLength(std::string_view text) {
  if (!IsValidUtf8(text)) return text.size();
  std::size_t length = 0;
  for (const char c : text) {
    const auto byte = static_cast<unsigned char>(c);
    if (!IsContinuation(byte)) length += byte >= 0xF0 ? 2 : 1;
  }
  return length;
}

std::string DecodeTextFile(std::string_view bytes, std::string (*ansiToUtf8)(std::string_view)) {
  if (const Utf16Order order = Utf16OrderOf(bytes); order != Utf16Order::None) {
    return Utf16ToUtf8(bytes, order);
  }
  if (bytes.starts_with(kByteOrderMark)) bytes.remove_prefix(kByteOrderMark.size());
  if (IsValidUtf8(bytes)) return std::string(bytes);
  return ansiToUtf8(bytes);
}

std::size_t FindEndOfFileMark(std::string_view bytes, std::size_t from) {
  const Utf16Order order = Utf16OrderOf(bytes);
  if (order == Utf16Order::None) return bytes.find(kEndOfFileMark, from);
  // Units lie at even places; a search that starts inside one starts at its first byte.
  for (std::size_t at = from & ~std::size_t{1}; at + 2 <= bytes.size(); at += 2) {
    if (Utf16UnitAt(bytes, at, order) == kEndOfFileMark) return at;
  }
  return std::string_view::npos;
}

}  // namespace platform
