#pragma once
// The colours the programs paint with: console text attributes as Windows numbers them, each a
// bright foreground on black; the POSIX console turns them into escape sequences. This is their one
// table: the programs, the escape sequences and the tests' transcripts take them from here.

#include <cstdint>
#include <string_view>

namespace platform {

enum Color : std::uint16_t {
  LightGreen = 10,
  LightCyan = 11,
  LightRed = 12,
  LightMagenta = 13,
  Yellow = 14,
  White = 15,
};

struct NamedColor {
  Color Attribute;
  std::string_view Name;
};

inline constexpr NamedColor kPalette[] = {
    {LightGreen, "LightGreen"},     {LightCyan, "LightCyan"}, {LightRed, "LightRed"},
    {LightMagenta, "LightMagenta"}, {Yellow, "Yellow"},       {White, "White"},
};

// The palette colour with this attribute; nullptr for any other attribute.
constexpr const NamedColor* PaletteColor(std::uint16_t attribute) {
  for (const NamedColor& color : kPalette) {
    if (color.Attribute == attribute) return &color;
  }
  return nullptr;
}

}  // namespace platform
