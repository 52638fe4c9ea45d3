#pragma once
// Reads a memory region of another process piece by piece into one buffer of a fixed size, so
// that no region, however large, needs a copy of its own size.

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>

#include "platform/process.h"

namespace locator {

// A few MiB: large enough that the calls cost little beside the copying, small enough to be
// kept in the caches' reach and out of the way of the memory that the emulator uses.
inline constexpr std::uint64_t kPieceSize = 4 * 1024 * 1024;

// Bytes of the process from `Address` on. What begins in the first `Starts` bytes belongs to
// this piece; the bytes behind them (the overlap) begin the next piece, there so that what
// straddles the border is seen whole.
struct Piece {
  const unsigned char* Bytes = nullptr;
  std::uint64_t Address = 0;
  std::uint64_t Length = 0;
  std::uint64_t Starts = 0;
};

class PieceReader {
 public:
  // Pieces of `pieceSize` bytes, each followed by `overlap` bytes of the next, read within `map`.
  PieceReader(platform::ProcessMemory& memory, const platform::MemoryMap& map,
              std::uint64_t pieceSize, std::uint64_t overlap);

  // Hands the pieces of `region` to `visit`, in address order. A piece that holds only memory that
  // the process never touched (zeros) is not read and not handed on. Stops as soon as a piece
  // cannot be read in full: the rest of the region is then neither read nor handed on. Returns
  // how many bytes from the region's base on were read (or known to be zeros) before the first
  // short read, and the system's reason for it: the region's size when all of it was.
  platform::Transfer Read(const platform::MemoryRegion& region,
                          const std::function<void(const Piece&)>& visit);

 private:
  // A read that fell short: where, and why where the system said.
  struct ShortRead {
    std::uint64_t At = 0;
    std::error_code Error;
  };
  // Fills the buffer with `length` bytes from `address`; false when nothing needs reading (all of
  // it never touched) or when a read fell short (then `shortRead` says where it did).
  bool Fill(const platform::MemoryRegion& region, std::uint64_t address, std::uint64_t length,
            std::optional<ShortRead>& shortRead);

  // The buffer begins at a page border: a system copy into a destination that lies a few bytes off
  // one (as a large allocation's start does) runs at a third of the speed on some processors.
  struct AlignedDelete {
    void operator()(unsigned char* bytes) const;
  };

  platform::ProcessMemory& memory_;
  const platform::MemoryMap& map_;
  std::uint64_t pieceSize_;
  std::uint64_t overlap_;
  std::unique_ptr<unsigned char[], AlignedDelete> buffer_;
};

}  // namespace locator
