#include "platform/posix/sgr.h"

#include <string_view>

#include "platform/palette.h"

namespace platform {

namespace {

// Windows attribute bits: 1 blue, 2 green, 4 red, 8 intensity; ANSI colour numbers count
// red = 1, green = 2, blue = 4.
int AnsiColourNumber(unsigned bits) {
  return ((bits & 4u) ? 1 : 0) | ((bits & 2u) ? 2 : 0) | ((bits & 1u) ? 4 : 0);
}

}  // namespace

std::string SgrSequence(std::uint16_t attribute, std::uint16_t defaultAttribute) {
  if (attribute == defaultAttribute) return "\x1b[0m";
  const unsigned foreground = attribute & 0x0Fu;
  const unsigned background = (attribute >> 4) & 0x0Fu;
  const int fg = AnsiColourNumber(foreground) + ((foreground & 8u) ? 90 : 30);
  if (PaletteColor(attribute) != nullptr) {
    // The palette colours: bright foreground, background left as the terminal has it.
    return "\x1b[" + std::to_string(fg) + "m";
  }
  const int bg = AnsiColourNumber(background) + ((background & 8u) ? 100 : 40);
  return "\x1b[" + std::to_string(fg) + ";" + std::to_string(bg) + "m";
}

bool ColoursWanted(bool outputIsTerminal, const char* term, const char* noColor,
                   const char* cliColorForce) {
  if (cliColorForce != nullptr) {
    const std::string_view force(cliColorForce);
    if (!force.empty() && force != "0") return true;
  }
  const bool noColorSet = noColor != nullptr && noColor[0] != '\0';
  // A dumb terminal shows escape sequences as text.
  const bool dumbTerminal = term != nullptr && std::string_view(term) == "dumb";
  return outputIsTerminal && !dumbTerminal && !noColorSet;
}

}  // namespace platform
