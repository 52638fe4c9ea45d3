#pragma once
// The console's main RAM, which the locator finds inside the emulator's memory.

#include <cstdint>

namespace locator {

// Every PlayStation has 2 MiB; the console reaches it at 0x00000000, 0x80000000 and 0xA0000000.
inline constexpr std::uint32_t kMainRamSize = 0x200000;

}  // namespace locator
