#pragma once
// A console for in-process tests: records every piece of text with the attribute it was written
// in, and answers line reads from a scripted list of lines (then "" as at the end of input).

#include <cstdint>
#include <deque>
#include <sstream>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "platform/console.h"

namespace testing_support {

class RecordingConsole : public platform::Console {
 public:
  struct Piece {
    std::uint16_t Attribute;
    std::string Text;
    bool operator==(const Piece&) const = default;
  };

  explicit RecordingConsole(std::vector<std::string> input = {}, std::uint16_t defaultAttribute = 7)
      : input_(input.begin(), input.end()),
        default_(defaultAttribute),
        current_(defaultAttribute) {}

  std::uint16_t DefaultAttribute() override { return default_; }
  void SetAttribute(std::uint16_t attribute) override { current_ = attribute; }
  platform::Result<void> Write(std::string_view text) override {
    // Consecutive writes in one colour are one piece, as the user sees them.
    if (!pieces_.empty() && pieces_.back().Attribute == current_) {
      pieces_.back().Text += text;
    } else {
      pieces_.push_back({current_, std::string(text)});
    }
    text_ += text;
    return {};
  }
  platform::Result<std::string> ReadLine() override {
    ++reads_;
    if (input_.empty()) {
      input_ended_ = true;
      return std::string();
    }
    std::string line = std::move(input_.front());
    input_.pop_front();
    return line;
  }

  bool InputEnded() override { return input_ended_; }
  void WriteDiagnostic(std::string_view text) override { diagnostics_ += text; }

  const std::vector<Piece>& Pieces() const { return pieces_; }
  // Everything written, without colours.
  const std::string& Text() const { return text_; }
  int Reads() const { return reads_; }
  // Everything written to standard error.
  const std::string& Diagnostics() const { return diagnostics_; }
  // The same, a line each.
  std::vector<std::string> DiagnosticLines() const {
    std::vector<std::string> lines;
    std::istringstream text(diagnostics_);
    for (std::string line; std::getline(text, line);) lines.push_back(line);
    return lines;
  }
  std::uint16_t CurrentAttribute() const { return current_; }

 private:
  std::deque<std::string> input_;
  std::uint16_t default_;
  std::uint16_t current_;
  std::vector<Piece> pieces_;
  std::string text_;
  std::string diagnostics_;
  int reads_ = 0;
  bool input_ended_ = false;
};

}  // namespace testing_support
