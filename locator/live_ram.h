#pragma once
// Which of the places where the game's code was found is the console's live main RAM. An emulator
// may keep the game's file, its text or a whole disc image in its own memory beside the RAM; such
// a copy holds the code as well. What tells them apart is what lies around the code: a copy of the
// file has the file's header or disc sectors in front of the text, and only the live RAM holds the
// console's kernel call gates at RAM 0xA0, 0xB0 and 0xC0, through which every game calls the
// kernel.

#include <cstdint>
#include <span>

#include "locator/psx_executable.h"
#include "platform/process.h"

namespace locator {

inline constexpr std::uint32_t kCallGates[] = {0xA0, 0xB0, 0xC0};
inline constexpr std::size_t kCallGateSize = 16;
inline constexpr std::size_t kKernelAreaSeen = 0xD0;  // the RAM's bytes the gates lie in

// What the memory around a find of the game's code shows.
enum class Surroundings {
  NotJudged,    // a marker, or a search that does not judge
  KernelArea,   // the console's call gates hold code: the live RAM (or a copy of all of it)
  FileCopy,     // the file's header or disc sectors right in front of the text
  NoKernelArea  // neither: some other copy of the text
};

// Whether the 16 bytes of a call gate hold what start-up code or an emulator's high-level kernel
// puts there: a stub of up to three instructions and a jump's delay slot that jumps (a j, jal, jr
// or jalr among its first three words), or, first, an instruction of coprocessor 3, which the
// console lacks and emulators use as their trap into a kernel of their own. Zeros, text and data
// are no gate.
bool IsCallGate(std::span<const unsigned char, kCallGateSize> gate);

// Whether the first kKernelAreaSeen bytes of a RAM hold all three call gates.
bool HoldsCallGates(std::span<const unsigned char> ramStart);

// Whether the kPsxExeHeaderSize bytes right in front of a text show the file it came from: they
// are the PS-X EXE header, or the text begins the data of a raw CD sector (Mode 2 or Mode 1),
// whose sync pattern lies 24 or 16 bytes in front.
bool FileInFront(std::span<const unsigned char, kPsxExeHeaderSize> header);

// Judges a find at `ramStart` whose 2 MiB were read into `ram`: a copy of the file when the
// process holds the file's header or a sector in front of the text (read from `memory`), the
// kernel area when the gates are there, neither otherwise. The bytes in front come first: where
// the text itself covers the gates, a copy of the file holds them as the RAM does.
Surroundings JudgeSurroundings(std::uint64_t ramStart, std::span<const unsigned char> ram,
                               const PsxExecutable& executable, platform::ProcessMemory& memory);

}  // namespace locator
