#pragma once
// A recording console whose transcript carries one tag per colour change, in the notation of the
// end-to-end cases: "{LightGreen}>> {Default}" is SetColor(LightGreen), ">> ", ResetColor.

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "platform/palette.h"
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
  platform::Result<void> Write(std::string_view text) override {
    tagged_ += text;
    return RecordingConsole::Write(text);
  }

  const std::string& Tagged() const { return tagged_; }

 private:
  std::string Tag(std::uint16_t attribute) const {
    if (attribute == default_) return "{Default}";
    const platform::NamedColor* color = platform::PaletteColor(attribute);
    return "{" + (color ? std::string(color->Name) : std::to_string(attribute)) + "}";
  }

  std::uint16_t default_;
  std::string tagged_;
};

}  // namespace testing_support
