#pragma once
// A console that keeps what the search writes (its "Err!" lines), so that it can be written out
// later, or never: a wait searches many times, and only its last search speaks.

#include <cstdint>
#include <string>
#include <string_view>

#include "platform/console.h"

namespace locator {

class HeldOutput final : public platform::Console {
 public:
  std::uint16_t DefaultAttribute() override { return 0; }
  void SetAttribute(std::uint16_t) override {}
  platform::Result<void> Write(std::string_view text) override;
  // The search reads nothing.
  platform::Result<std::string> ReadLine() override { return std::string(); }
  bool InputEnded() override { return true; }

  // Writes what was kept to `out`, in one piece, or says why `out` took none of it.
  [[nodiscard]] platform::Result<void> WriteTo(platform::Console& out) const;

 private:
  std::string text_;
};

}  // namespace locator
