#pragma once
// A recording console whose transcript carries one tag per colour change, in the notation of the
// end-to-end cases: "{LightGreen}>> {Default}" is SetColor(LightGreen), ">> ", ResetColor.

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "tests/unit/recording_console.h"

namespace testing_support {

class TaggingConsole : public RecordingConsole {
 public:
  explicit TaggingConsole(std::vector<std::string> input = {}, std::uint16_t defaultAttribute = 7)
      : RecordingConsole(std::move(input), defaultAttribute), default_(defaultAttribute) {}

  void SetAttribute(std::uint16_t attribute) override {
    tagged_ += Tag(attribute);
    RecordingConsole::SetAttribute(attribute);
  }
  void Write(std::string_view text) override {
    tagged_ += text;
    RecordingConsole::Write(text);
  }

  const std::string& Tagged() const { return tagged_; }

 private:
  std::string Tag(std::uint16_t attribute) const {
    if (attribute == default_) return "{Default}";
    switch (attribute) {
      case 10:
        return "{LightGreen}";
      case 11:
        return "{LightCyan}";
      case 12:
        return "{LightRed}";
      case 13:
        return "{LightMagenta}";
      case 14:
        return "{Yellow}";
      case 15:
        return "{White}";
      default:
        return "{" + std::to_string(attribute) + "}";
    }
  }

  std::uint16_t default_;
  std::string tagged_;
};

}  // namespace testing_support
