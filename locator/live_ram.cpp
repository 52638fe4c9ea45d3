/*
 * Judges a find of the game's code by the memory around it. JudgeSurroundings first reads the
 * bytes in front of the text and lets FileInFront look for an executable's header or a sector's
 * sync pattern; failing that, HoldsCallGates tests the start of the RAM already read, with
 * IsCallGate for each gate. The instruction tests work on little-endian words with the opcode in
 * the top six bits.
 */
#include "locator/live_ram.h"

#include <algorithm>
#include <array>
#include <cstring>
#include <vector>

#include "locator/byte_source.h"

namespace locator {
namespace {

constexpr std::uint32_t kOpcodeJ = 0x02;
constexpr std::uint32_t kOpcodeJal = 0x03;
constexpr std::uint32_t kOpcodeCop3 = 0x13;
constexpr std::uint32_t kOpcodeLwc3 = 0x33;
constexpr std::uint32_t kOpcodeSwc3 = 0x3B;
constexpr std::uint32_t kFunctJr = 0x08;
constexpr std::uint32_t kFunctJalr = 0x09;
constexpr std::size_t kJumpSlots = 3;  // a jump in the gate's last word would leave its delay slot

constexpr std::array<unsigned char, 12> kSectorSync = {0x00, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF,
                                                       0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0x00};
constexpr std::size_t kMode2DataOffset = 24;  // sync, header, subheader
constexpr std::size_t kMode1DataOffset = 16;  // sync, header

std::uint32_t Opcode(std::uint32_t word) {
  return word >> 26;
}

// Register jumps have opcode 0 and are told apart by the low six bits: 0x03E00008, a jr, ends in
// 0x08.
bool IsJump(std::uint32_t word) {
  const std::uint32_t opcode = Opcode(word);
  if (opcode == kOpcodeJ || opcode == kOpcodeJal) return true;
  const std::uint32_t funct = word & 0x3F;
  return opcode == 0 && (funct == kFunctJr || funct == kFunctJalr);
}

bool IsCoprocessor3(std::uint32_t word) {
  const std::uint32_t opcode = Opcode(word);
  return opcode == kOpcodeCop3 || opcode == kOpcodeLwc3 || opcode == kOpcodeSwc3;
}

bool SyncAt(const unsigned char* bytes) {
  return std::equal(kSectorSync.begin(), kSectorSync.end(), bytes);
}

}  // namespace

bool IsCallGate(std::span<const unsigned char, kCallGateSize> gate) {
  const std::uint32_t first = LittleEndian32(gate.data());
  // A gate whose first word is 0 is refused even where a later word would jump.
  if (first == 0) return false;
  if (IsCoprocessor3(first)) return true;
  for (std::size_t word = 0; word < kJumpSlots; ++word) {
    if (IsJump(LittleEndian32(gate.data() + 4 * word))) return true;
  }
  return false;
}

bool HoldsCallGates(std::span<const unsigned char> ramStart) {
  // The last gate ends at 0xC0 + 16 = 0xD0; in a shorter span the subspans below would overrun.
  if (ramStart.size() < kKernelAreaSeen) return false;
  return std::all_of(std::begin(kCallGates), std::end(kCallGates), [&](std::uint32_t at) {
    return IsCallGate(ramStart.subspan(at).first<kCallGateSize>());
  });
}

bool FileInFront(std::span<const unsigned char, kPsxExeHeaderSize> header) {
  if (HasPsxExeSignature(header)) return true;
  // With a header of 2048 bytes, the sync pattern is looked for at offset 2024 for Mode 2 and at
  // 2032 for Mode 1.
  return SyncAt(header.data() + kPsxExeHeaderSize - kMode2DataOffset) ||
         SyncAt(header.data() + kPsxExeHeaderSize - kMode1DataOffset);
}

Surroundings JudgeSurroundings(std::uint64_t ramStart, std::span<const unsigned char> ram,
                               const PsxExecutable& executable, platform::ProcessMemory& memory) {
  std::array<unsigned char, kPsxExeHeaderSize> front{};
  const std::uint64_t textStart = ramStart + executable.RamOffset();
  // Memory in front that cannot be read holds no file either.
  if (memory.Read(textStart - kPsxExeHeaderSize, front.data(), front.size())
          .MovedAll(front.size()) &&
      FileInFront(front)) {
    return Surroundings::FileCopy;
  }
  return HoldsCallGates(ram) ? Surroundings::KernelArea : Surroundings::NoKernelArea;
}

}  // namespace locator
