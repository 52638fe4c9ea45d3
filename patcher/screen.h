#pragma once
// The patcher's console routines: coloured pieces of text, each flushed before the next colour.

#include <cstdint>
#include <string>
#include <string_view>
#include <system_error>

#include "platform/console.h"
#include "platform/palette.h"
#include "platform/result.h"

namespace patcher {

// The palette's colours, by their names.
using platform::Color;
using enum platform::Color;

class Screen {
 public:
  // Keeps the console's own attribute as the default colour; changes no colour.
  explicit Screen(platform::Console& console);

  void SetColor(std::uint16_t attribute);
  void Put(std::string_view text);
  void NewLines(int count);
  void Indent(int count);
  void ResetColor();
  void EndLine();  // a line end in the current colour, then the default colour

  // SetColor followed by Put: one coloured piece.
  void Paint(std::uint16_t attribute, std::string_view text);
  // The line read, or why none could be read.
  platform::Result<std::string> ReadLine();
  // One line of explanation on standard error, apart from the transcript.
  void Explain(std::string_view line);
  bool InputEnded();

  std::uint16_t DefaultColor() const { return default_color_; }

  // Why standard output took no more text: the first write that failed, kept as a stream keeps
  // its bad state (every later write and colour change is skipped). Empty while it takes text.
  std::error_code OutputError() const { return output_error_; }

 private:
  void Write(std::string_view text);

  platform::Console& console_;
  std::uint16_t default_color_;
  std::error_code output_error_;
};

}  // namespace patcher
