#include <algorithm>
#include <string>

#include "platform/console.h"
#include "platform/win32/encoding-win32.h"
#include "platform/win32/errors-win32.h"
#include "platform/win32/win32.h"

namespace platform {

const std::string_view kLineEnd = "\r\n";

namespace {

bool IsConsole(HANDLE handle) {
  DWORD mode = 0;
  return ::GetConsoleMode(handle, &mode) != 0;
}

// Writes UTF-8 text to a console as the user wrote the names, whatever the code page.
bool WriteWide(HANDLE console, std::string_view text) {
  const std::wstring wide = Wide(text);
  std::wstring_view rest = wide;
  while (!rest.empty()) {
    const auto piece = static_cast<DWORD>(std::min<std::size_t>(rest.size(), 1 << 14));
    DWORD written = 0;
    if (!::WriteConsoleW(console, rest.data(), piece, &written, nullptr) || written == 0) {
      return false;
    }
    rest.remove_prefix(written);
  }
  return true;
}

class WindowsConsole final : public Console {
 public:
  WindowsConsole()
      : output_(::GetStdHandle(STD_OUTPUT_HANDLE)), input_(::GetStdHandle(STD_INPUT_HANDLE)) {
    // Fails when the output is redirected; the default attribute then stays 0.
    CONSOLE_SCREEN_BUFFER_INFO info;
    if (::GetConsoleScreenBufferInfo(output_, &info)) defaultAttribute_ = info.wAttributes;
  }

  std::uint16_t DefaultAttribute() override { return defaultAttribute_; }

  void SetAttribute(std::uint16_t attribute) override {
    ::SetConsoleTextAttribute(output_, attribute);  // no effect on a redirected output
  }

  // Straight to the handle: no buffering, no line-end translation. The UTF-8 text goes wide to
  // a console, and in the ANSI code page to a file or a pipe, as scripts have always read it.
  Result<void> Write(std::string_view text) override {
    if (IsConsole(output_)) {
      if (!WriteWide(output_, text)) return LastWindowsError();
      return {};
    }
    const std::string converted = Utf8ToAnsi(text);
    std::string_view ansi = converted;
    constexpr std::size_t kMaxPiece = 1 << 30;
    while (!ansi.empty()) {
      const auto piece = static_cast<DWORD>(std::min(ansi.size(), kMaxPiece));
      DWORD written = 0;
      if (!::WriteFile(output_, ansi.data(), piece, &written, nullptr)) return LastWindowsError();
      if (written == 0) return std::make_error_code(std::errc::io_error);  // a short write
      ansi.remove_prefix(written);
    }
    return {};
  }

  void WriteDiagnostic(std::string_view text) override {
    const HANDLE error = ::GetStdHandle(STD_ERROR_HANDLE);
    if (IsConsole(error)) {
      WriteWide(error, text);
      return;
    }
    const std::string ansi = Utf8ToAnsi(text);
    std::string_view rest = ansi;
    while (!rest.empty()) {
      DWORD written = 0;
      const auto piece = static_cast<DWORD>(std::min<std::size_t>(rest.size(), 1 << 20));
      if (!::WriteFile(error, rest.data(), piece, &written, nullptr) || written == 0) return;
      rest.remove_prefix(written);
    }
  }

  // Byte by byte, so that nothing behind the line is taken from the input.
  Result<std::string> ReadLine() override {
    std::string line;
    for (;;) {
      char c;
      DWORD got = 0;
      if (!::ReadFile(input_, &c, 1, &got, nullptr)) {
        // A pipe whose writer has gone is the end of the input, not a failure.
        if (::GetLastError() == ERROR_BROKEN_PIPE) {
          input_ended_ = true;
          break;
        }
        return LastWindowsError();
      }
      if (got == 0) {
        input_ended_ = true;
        break;
      }
      if (c == '\n') break;
      line.push_back(c);
    }
    while (!line.empty() && line.back() == '\r') line.pop_back();
    return line;
  }

  bool InputEnded() override { return input_ended_; }

 private:
  HANDLE output_;
  HANDLE input_;
  std::uint16_t defaultAttribute_ = 0;
  bool input_ended_ = false;
};

}  // namespace

Console& StandardConsole() {
  static WindowsConsole console;
  return console;
}

}  // namespace platform
