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

void ExplainOpenFailure(Screen& out, const std::string& name, std::error_code error,
                        const FileRole& role) {
  out.Explain(OpenFailureLine(name, error, role));
}

void ExplainWrongType(Screen& out, std::string_view name, platform::FileType type,
                      std::string_view role, std::string_view wanted) {
  out.Explain(WrongTypeLine(name, type, role, wanted));
}

void ExplainUnusableName(Screen& out, std::string_view name) {
  out.Explain("the path \"" + PrintableName(name) +
              "\" holds a character that file names cannot hold on this system.");
}

namespace {

std::string_view RefusalText(TargetRefusal refusal) {
  switch (refusal) {
    case TargetRefusal::kNone:
      break;
    case TargetRefusal::kOutOfRange:
      return "target address out of range";
    case TargetRefusal::kReadFailed:
      return "memory reading failed";
    case TargetRefusal::kAccessDenied:
      return "access denied";
    case TargetRefusal::kWriteFailed:
      return "memory writing failed";
  }
  return {};
}

}  // namespace

void PutRefusal(Screen& out, TargetRefusal refusal) {
  out.Paint(LightRed, RefusalText(refusal));
  out.EndLine();
}

void Say(Screen& out, const UnopenedFile& event) {
  ExplainOpenFailure(out, event.Name, event.Reason, event.Role);
}

void Say(Screen& out, const RefusedTransfer& event) {
  PutRefusal(out, event.Refusal);
}

void Say(Screen& out, const FailedBecause& event) {
  out.Explain(FailureReason(event.Cause));
}

}  // namespace patcher
