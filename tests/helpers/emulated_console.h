#pragma once
// What the helpers that play an emulator share: the console's kernel call gates in their RAM, and
// the wait for the test's "quit".

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <iostream>
#include <string>

namespace helpers {

// The kernel call gates at RAM 0xA0, 0xB0 and 0xC0 as the console's start-up code writes them:
// lui t0, 0; addiu t0, t0, handler; jr t0; nop.
inline void WriteCallGates(unsigned char* ram) {
  const std::uint16_t handlers[] = {0x05C4, 0x05E0, 0x0600};
  for (std::size_t i = 0; i < 3; ++i) {
    const std::uint32_t words[] = {0x3C080000, 0x25080000u | handlers[i], 0x01000008, 0};
    std::memcpy(ram + 0xA0 + 0x10 * i, words, sizeof words);
  }
}

// Waits for a line "quit" on standard input; false when the input ends first.
inline bool WaitForQuit() {
  std::string line;
  while (std::getline(std::cin, line)) {
    if (!line.empty() && line.back() == '\r') line.pop_back();
    if (line == "quit") return true;
  }
  return false;
}

}  // namespace helpers
