// What tells the console's live main RAM from a copy of the game's file: the kernel call gates and
// the bytes in front of the text.

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cstdint>
#include <span>
#include <vector>

#include "locator/live_ram.h"
#include "tests/unit/cd_image_builder.h"

namespace {

using testing_support::Bytes;

std::array<unsigned char, locator::kCallGateSize> Gate(std::array<std::uint32_t, 4> words) {
  std::array<unsigned char, locator::kCallGateSize> gate{};
  Bytes bytes(16, 0);
  for (std::size_t i = 0; i < words.size(); ++i) testing_support::Put32(bytes, 4 * i, words[i]);
  std::copy(bytes.begin(), bytes.end(), gate.begin());
  return gate;
}

TEST(CallGate, StubsThatJumpAndHighLevelTrapsOnly) {
  struct GateCase {
    const char* Name;
    std::array<std::uint32_t, 4> Words;
    bool Expected;
  };
  const GateCase cases[] = {
      // lui t0, 0; addiu t0, t0, 0x5C4; jr t0; nop
      {"start-up code's stub", {0x3C080000, 0x250805C4, 0x01000008, 0}, true},
      // lui t0, 0x8000; addiu t0, t0, 0x500; jr t0; nop (the stand-in start-up ROM, measured)
      {"a stub into kseg0", {0x3C088000, 0x25080500, 0x01000008, 0}, true},
      // pcsxr's high-level kernel, measured: a coprocessor-3 store, then zeros
      {"pcsxr's trap", {0xEC000001, 0, 0, 0}, true},
      {"a j to the handler", {0x08000170, 0, 0, 0}, true},
      {"a jalr", {0x3C080000, 0x0100F809, 0, 0}, true},
      {"zeros", {0, 0, 0, 0}, false},
      {"a jump in the last word, without its delay slot",
       {0x3C080000, 0x250805C4, 0, 0x01000008},
       false},
      {"text", {0x6C6C6548, 0x6F77206F, 0x00646C72, 0}, false},  // "Hello world"
      {"a zero first word before a jump", {0, 0x01000008, 0, 0}, false},
  };
  for (const GateCase& c : cases) {
    EXPECT_EQ(locator::IsCallGate(Gate(c.Words)), c.Expected) << c.Name;
  }
}

TEST(CallGate, AllThreeMustBeThere) {
  Bytes ram(0xD0, 0);
  for (const std::size_t at : {0xA0u, 0xB0u, 0xC0u}) testing_support::Put32(ram, at, 0xEC000001);
  EXPECT_TRUE(locator::HoldsCallGates(ram));
  testing_support::Put32(ram, 0xB0, 0);
  EXPECT_FALSE(locator::HoldsCallGates(ram));
  EXPECT_FALSE(locator::HoldsCallGates(std::span(ram).first(0xC8)));
}

TEST(FileInFront, TheHeaderOrARawSectorsStart) {
  const Bytes text = testing_support::DistinctText(0x800);
  const Bytes exe = testing_support::PsxExe(0x80010000, text);
  testing_support::IsoBuilder disc;
  disc.AddFile("G.EXE", exe);
  const Bytes iso = disc.Build();
  const auto inFront = [](const Bytes& image, const Bytes& found) {
    const auto at = std::search(image.begin(), image.end(), found.begin(), found.end());
    std::array<unsigned char, locator::kPsxExeHeaderSize> front{};
    std::copy(at - locator::kPsxExeHeaderSize, at, front.begin());
    return locator::FileInFront(front);
  };
  EXPECT_TRUE(inFront(exe, text));
  EXPECT_TRUE(inFront(iso, text));
  // The first sector of the text (the text is cut by sector headers in a raw image).
  const Bytes firstSector(text.begin(), text.begin() + 0x200);
  EXPECT_TRUE(inFront(testing_support::RawImage(iso, 2), firstSector));
  EXPECT_TRUE(inFront(testing_support::RawImage(iso, 1), firstSector));
  Bytes ram(0x1000, 0);
  std::copy(text.begin(), text.end(), ram.begin() + 0x800);
  EXPECT_FALSE(inFront(ram, text));
}

}  // namespace
