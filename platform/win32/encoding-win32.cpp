#include "platform/win32/encoding-win32.h"

#include <climits>

#include "platform/text_encoding.h"
#include "platform/win32/win32.h"

namespace platform {

namespace {

int Length(std::size_t size) {
  return size > INT_MAX ? INT_MAX : static_cast<int>(size);
}

std::wstring ToWide(UINT codePage, std::string_view text) {
  if (text.empty()) return {};
  const int size = Length(text.size());
  const int needed = ::MultiByteToWideChar(codePage, 0, text.data(), size, nullptr, 0);
  std::wstring wide(static_cast<std::size_t>(needed), L'\0');
  ::MultiByteToWideChar(codePage, 0, text.data(), size, wide.data(), needed);
  return wide;
}

std::string FromWide(UINT codePage, std::wstring_view wide) {
  if (wide.empty()) return {};
  // UTF-8 takes neither a replacement character nor these flags.
  const bool utf8 = codePage == CP_UTF8;
  const DWORD flags = utf8 ? 0 : WC_NO_BEST_FIT_CHARS;
  const char* replacement = utf8 ? nullptr : "?";
  const int size = Length(wide.size());
  const int needed =
      ::WideCharToMultiByte(codePage, flags, wide.data(), size, nullptr, 0, replacement, nullptr);
  std::string text(static_cast<std::size_t>(needed), '\0');
  ::WideCharToMultiByte(codePage, flags, wide.data(), size, text.data(), needed, replacement,
                        nullptr);
  return text;
}

}  // namespace

std::wstring Wide(std::string_view utf8) {
  return ToWide(IsValidUtf8(utf8) ? CP_UTF8 : CP_ACP, utf8);
}

std::string Utf8(std::wstring_view wide) {
  return FromWide(CP_UTF8, wide);
}

std::string Utf8ToAnsi(std::string_view utf8) {
  if (!IsValidUtf8(utf8)) return std::string(utf8);
  return FromWide(::GetACP(), Wide(utf8));
}

std::string AnsiToUtf8(std::string_view text) {
  return Utf8(ToWide(CP_ACP, text));
}

}  // namespace platform
