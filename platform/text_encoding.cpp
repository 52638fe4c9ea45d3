#include "platform/text_encoding.h"

namespace platform {

namespace {

constexpr std::string_view kByteOrderMark = "\xEF\xBB\xBF";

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
  if (bytes.starts_with(kByteOrderMark)) bytes.remove_prefix(kByteOrderMark.size());
  if (IsValidUtf8(bytes)) return std::string(bytes);
  return ansiToUtf8(bytes);
}

}  // namespace platform
