/*
 * Copies a region of another process through one reused buffer. Read steps through the region and
 * calls Fill for each piece; Fill writes zeros for the stretches never touched and reads the rest.
 * A visitor must use the bytes during its call, as the next piece overwrites them.
 */
#include "locator/piece_reader.h"

#include <algorithm>
#include <cstring>
#include <new>
#include <vector>

namespace locator {
namespace {

constexpr std::align_val_t kBufferAlignment{4096};

}  // namespace

// Memory from an aligned new must be freed with the same alignment.
void PieceReader::AlignedDelete::operator()(unsigned char* bytes) const {
  ::operator delete[](bytes, kBufferAlignment);
}

PieceReader::PieceReader(platform::ProcessMemory& memory, const platform::MemoryMap& map,
                         std::uint64_t pieceSize, std::uint64_t overlap)
    : memory_(memory),
      map_(map),
      pieceSize_(pieceSize),
      overlap_(overlap),
      buffer_(new (kBufferAlignment) unsigned char[static_cast<std::size_t>(pieceSize + overlap)]) {
}

platform::Transfer PieceReader::Read(const platform::MemoryRegion& region,
                                     const std::function<void(const Piece&)>& visit) {
  // Steps by the piece size without the overlap: 10 MiB in 4 MiB pieces with 28 bytes of overlap
  // give lengths of 4 MiB + 28, 4 MiB + 28 and 2 MiB.
  for (std::uint64_t offset = 0; offset < region.Size; offset += pieceSize_) {
    const std::uint64_t length = std::min(pieceSize_ + overlap_, region.Size - offset);
    const std::uint64_t address = region.Base + offset;
    std::optional<ShortRead> shortRead;
    if (Fill(region, address, length, shortRead)) {
      visit(Piece{buffer_.get(), address, length, std::min(pieceSize_, length)});
    }
    // Fill also returns false for an untouched piece, so only a set shortRead ends the loop.
    if (shortRead) return {shortRead->At - region.Base, shortRead->Error};
  }
  return {region.Size, {}};
}

bool PieceReader::Fill(const platform::MemoryRegion& region, std::uint64_t address,
                       std::uint64_t length, std::optional<ShortRead>& shortRead) {
  const std::vector<platform::AddressRange> untouched =
      memory_.NeverTouched(region, address, length);
  const std::uint64_t end = address + length;
  if (untouched.size() == 1 && untouched[0] == platform::AddressRange{address, end}) return false;
  // Between the untouched stretches (and behind the last) lies what must be read.
  std::uint64_t next = address;
  const auto readUpTo = [&](std::uint64_t stop) {
    if (stop <= next) return true;
    const std::uint64_t count = stop - next;
    const platform::Transfer read =
        memory_.ReadWithin(map_, next, buffer_.get() + (next - address), count);
    if (read.MovedAll(count)) return true;
    shortRead = ShortRead{next + std::min(read.Bytes, count), read.Error};
    return false;
  };
  // Relies on ranges in ascending order within the piece. With 0x1000 to 0x5000 wanted and 0x2000
  // to 0x3000 untouched, the loop reads up to 0x2000 and the final call reads from 0x3000.
  for (const platform::AddressRange& range : untouched) {
    if (!readUpTo(range.Start)) return false;
    // The buffer may still hold the previous piece, so the zeros must be written.
    std::memset(buffer_.get() + (range.Start - address), 0,
                static_cast<std::size_t>(range.End - range.Start));
    next = range.End;
  }
  return readUpTo(end);
}

}  // namespace locator
