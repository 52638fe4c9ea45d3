#pragma once
// The text console: coloured output that is flushed piece by piece, and line input.

#include <cstdint>
#include <string>
#include <string_view>

#include "platform/result.h"

namespace platform {

// The line end of the flavour: "\r\n" on Windows, "\n" on POSIX.
extern const std::string_view kLineEnd;

class Console {
 public:
  virtual ~Console() = default;
  // The attribute the console had when the run started (0 when output is not a console).
  virtual std::uint16_t DefaultAttribute() = 0;
  // Sets a 16-bit console text attribute (Windows layout: bits 0-3 foreground, 4-7 background).
  // Failures are ignored; on a redirected output it has no effect.
  virtual void SetAttribute(std::uint16_t attribute) = 0;
  // Writes the text unchanged and flushes it at once, or says why it could not (a reader that
  // went away: broken_pipe).
  virtual Result<void> Write(std::string_view text) = 0;
  // Reads one line, without its line end, or says why it could not. At the end of input it
  // returns "" at once.
  virtual Result<std::string> ReadLine() = 0;
  // True once a read has met the end of input: every later read returns "" at once.
  virtual bool InputEnded() = 0;
  // Writes an explanation to standard error, apart from the transcript on standard output.
  // Failures are ignored: an explanation that cannot be shown must not end the run.
  virtual void WriteDiagnostic(std::string_view text) { static_cast<void>(text); }
};

// Standard output and standard input of the process.
Console& StandardConsole();

}  // namespace platform
