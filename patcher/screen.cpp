#include "patcher/screen.h"

namespace patcher {

Screen::Screen(platform::Console& console)
    : console_(console), default_color_(console.DefaultAttribute()) {}

void Screen::SetColor(std::uint16_t attribute) {
  console_.SetAttribute(attribute);
}

void Screen::Put(std::string_view text) {
  console_.Write(text);
}

void Screen::NewLines(int count) {
  for (int i = 0; i < count; ++i) console_.Write(platform::kLineEnd);
}

void Screen::Indent(int count) {
  if (count > 0) console_.Write(std::string(static_cast<std::size_t>(count), '\t'));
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

std::string Screen::ReadLine() {
  // After Ctrl+D (or Ctrl+Z) a terminal would wait again: input that has ended stays ended.
  if (console_.InputEnded()) return "";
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
