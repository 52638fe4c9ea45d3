/*
 * Finds a game's RAM in another process by the bytes of its code. ChooseWindows picks the offsets
 * of distinctive 32-byte stretches of the text; CodeSearch compares them with the pieces of memory
 * it is handed and turns a hit into the RAM start it implies. Such finds stay staged until their
 * region is committed. ConfirmedFinds then reads the process again at the implied starts and keeps
 * those where the text as a whole agrees.
 */
#include "locator/code_search.h"

#include <algorithm>
#include <array>
#include <cstring>

#include "locator/word_scan.h"

namespace locator {
namespace {

constexpr std::size_t kMinDistinctBytes = 12;  // of the window's 32

// A word as the machine loads it, as the word search compares them.
std::uint32_t WordAt(const unsigned char* bytes) {
  std::uint32_t word;
  std::memcpy(&word, bytes, sizeof word);
  return word;
}

std::size_t DistinctBytes(const unsigned char* window) {
  std::array<bool, 256> seen{};
  std::size_t count = 0;
  for (std::size_t i = 0; i < kCodeWindow; ++i) {
    if (!seen[window[i]]) ++count;
    seen[window[i]] = true;
  }
  return count;
}

}  // namespace

Parsed<std::vector<std::size_t>> ChooseWindows(const PsxExecutable& executable) {
  using Result = Parsed<std::vector<std::size_t>>;
  const std::vector<unsigned char>& text = executable.Text;
  // At 36 bytes `last` is 4 or more, above any first offset of 0 to 3, and its subtraction cannot
  // wrap.
  if (text.size() < kCodeWindow + 4) {
    return Result::Failure("its text of " + std::to_string(text.size()) +
                           " bytes is too small to be recognised");
  }
  // The window must be aligned in the RAM, not in the text: with a RamOffset of 0x10002 the first
  // usable text offset is 2, with 0x10000 it is 0.
  const std::size_t first = (4 - executable.RamOffset() % 4) % 4;
  const std::size_t last = text.size() - kCodeWindow;  // the highest offset a window may take
  std::vector<std::size_t> windows;
  for (std::size_t third = 0; third < 3; ++third) {
    std::size_t best = 0;
    std::size_t bestScore = 0;
    const std::size_t from = text.size() * third / 3;
    // A window starts in its third but may run into the next. For 3000 bytes the last third stops
    // before 2969, as 2968 is the final offset with 32 bytes left.
    const std::size_t to = std::min(text.size() * (third + 1) / 3, last + 1);
    for (std::size_t offset = first; offset < to; offset += 4) {
      if (offset < from) continue;
      const std::size_t score = DistinctBytes(text.data() + offset);
      // Ties keep the lower offset.
      if (score > bestScore) {
        best = offset;
        bestScore = score;
      }
    }
    if (bestScore >= kMinDistinctBytes) windows.push_back(best);
  }
  if (windows.empty()) return Result::Failure("its text has no distinctive part to search for");
  return Result{std::move(windows), {}};
}

bool MostlyMatches(std::span<const unsigned char> text, std::span<const unsigned char> seen) {
  if (seen.size() < text.size()) return false;
  const std::size_t words = text.size() / 4;
  std::size_t equal = 0;
  for (std::size_t i = 0; i < words; ++i) {
    if (std::memcmp(text.data() + 4 * i, seen.data() + 4 * i, 4) == 0) ++equal;
  }
  // Multiplied out to avoid rounding: of 10 words 8 are enough (32 against 30), 7 are not (28).
  return equal * 4 >= words * 3;
}

CodeSearch::CodeSearch(const PsxExecutable& executable, std::vector<std::size_t> windows,
                       std::uint64_t hostAddressMask)
    : executable_(executable), windows_(std::move(windows)), mask_(hostAddressMask) {}

void CodeSearch::Search(const platform::MemoryRegion& region, const Piece& piece) {
  // Without this the unsigned `piece.Length - kCodeWindow` below would wrap and no longer keep the
  // loop inside the piece.
  if (piece.Length < kCodeWindow) return;
  const unsigned char* text = executable_.Text.data();
  // Each window's first word, looked for before the whole window is compared.
  std::vector<std::uint32_t> firstWords;
  for (const std::size_t window : windows_) firstWords.push_back(WordAt(text + window));
  // Offsets below `end` start a whole window.
  const std::uint64_t end = std::min(piece.Starts, piece.Length - kCodeWindow + 1);
  for (std::uint64_t offset = NextWordHit(piece.Bytes, 0, end, firstWords); offset < end;
       offset = NextWordHit(piece.Bytes, offset + 4, end, firstWords)) {
    // Windows may share a first word, so a hit is tried against each of them.
    for (const std::size_t window : windows_) {
      if (std::memcmp(piece.Bytes + offset, text + window, kCodeWindow) != 0) continue;
      const std::uint64_t address = piece.Address + offset;
      // A window from text offset 0x400 seen at 0x30010400, with a RamOffset of 0x10000, implies a
      // RAM start of 0x30000000.
      const std::uint64_t ramStart = (address - window - executable_.RamOffset()) & mask_;
      finds_.Stage({ramStart, address, region});
    }
  }
}

std::vector<Find> ConfirmedFinds(const std::vector<Find>& finds, const PsxExecutable& executable,
                                 platform::ProcessMemory& memory) {
  std::vector<Find> confirmed;
  std::vector<unsigned char> seen(executable.Text.size());
  std::vector<unsigned char> ram;
  for (const Find& find : finds) {
    // Several windows of one copy imply the same RAM start; once it is confirmed, the rest are
    // skipped before the costly reads.
    const bool known = std::any_of(confirmed.begin(), confirmed.end(), [&](const Find& other) {
      return other.RamStart == find.RamStart;
    });
    if (known) continue;
    const std::uint64_t textStart = find.RamStart + executable.RamOffset();
    if (!memory.Read(textStart, seen.data(), seen.size()).MovedAll(seen.size())) continue;
    if (!MostlyMatches(executable.Text, seen)) continue;
    // The console's RAM is 2 MiB of memory that can be read; a copy of the text elsewhere need not
    // be.
    ram.resize(kPsxRamSize);
    if (!memory.Read(find.RamStart, ram.data(), ram.size()).MovedAll(ram.size())) continue;
    confirmed.push_back(find);
    confirmed.back().Seen = JudgeSurroundings(find.RamStart, ram, executable, memory);
  }
  return confirmed;
}

}  // namespace locator
