/*
 * Gathers the writes in one string and passes it on whole, if not empty.
 */
#include "locator/held_output.h"

namespace locator {

platform::Result<void> HeldOutput::Write(std::string_view text) {
  text_ += text;
  return {};
}

platform::Result<void> HeldOutput::WriteTo(platform::Console& out) const {
  if (text_.empty()) return {};
  return out.Write(text_);
}

}  // namespace locator
