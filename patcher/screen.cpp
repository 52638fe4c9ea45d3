#include "patcher/screen.h"

namespace patcher {

Screen::Screen(platform::Console& console)
    : console_(console), default_color_(console.DefaultAttribute()) {}

void Screen::Write(std::string_view text) {
  if (output_error_) return;
  if (const platform::Result<void> written = console_.Write(text); !written) {
    output_error_ = written.Error();
  }
}

void Screen::SetColor(std::uint16_t attribute) {
  if (!output_error_) console_.SetAttribute(attribute);
}

void Screen::Put(std::string_view text) {
  Write(text);
}

void Screen::NewLines(int count) {
  for (int i = 0; i < count; ++i) Write(platform::kLineEnd);
}

void Screen::Indent(int count) {
  if (count > 0) Write(std::string(static_cast<std::size_t>(count), '\t'));
}

void Screen::ResetColor() {
  SetColor(default_color_);
}

void Screen::EndLine() {
  NewLines(1);
  ResetColor();
}

void Screen::Paint(std::uint16_t attribute, std::string_view text) {
  SetColor(attribute);
  Put(text);
}

platform::Result<std::string> Screen::ReadLine() {
  // After Ctrl+D (or Ctrl+Z) a terminal would wait again: input that has ended stays ended.
  if (console_.InputEnded()) return std::string();
  return console_.ReadLine();
}

void Screen::Explain(std::string_view line) {
  std::string text = "Tavrolinde: ";
  text += line;
  text += platform::kLineEnd;
  console_.WriteDiagnostic(text);
}

bool Screen::InputEnded() {
  return console_.InputEnded();
}

}  // namespace patcher
