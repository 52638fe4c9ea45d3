#pragma once
// ANSI SGR sequences for Windows-style console attributes. Pure; no OS headers.

#include <cstdint>
#include <string>

namespace platform {

// The escape sequence that selects `attribute`. The default attribute resets all attributes;
// the six bright palette colours map to bright foregrounds on the terminal's own background;
// any other attribute maps bit by bit (foreground 30-37 / 90-97, background 40-47 / 100-107).
std::string SgrSequence(std::uint16_t attribute, std::uint16_t defaultAttribute);

// Whether colours are written: a terminal whose TERM is not "dumb", with NO_COLOR unset or empty;
// or CLICOLOR_FORCE set to anything but "" or "0". Environment values are passed in (nullptr:
// unset).
bool ColoursWanted(bool outputIsTerminal, const char* term, const char* noColor,
                   const char* cliColorForce);

}  // namespace platform
