#pragma once
// What a patch file holds, as the readers give it, and what the writers take.

#include <cstdint>
#include <span>
#include <string>
#include <vector>

namespace formats {

enum class PatchKind { kPpf1, kPpf2, kPpf3, kIps, kCheatCodes };

// Bytes written at an offset, in the file's order; Undo holds as many bytes of the original when
// the file carries them (PPF 3.0 with undo data), and is empty otherwise.
struct PatchRecord {
  std::uint64_t Offset = 0;
  std::vector<std::uint8_t> Bytes;
  std::vector<std::uint8_t> Undo;
  // An IPS run-length record: its one byte, this many times over. Kept short, so that a small
  // file of many such records takes no more memory than the bytes they finally write.
  std::uint32_t Repeat = 1;

  std::uint64_t Size() const { return Bytes.size() * std::uint64_t{Repeat}; }
};

// PPF 3.0's kinds of disc image; they decide where the block check's bytes come from.
enum class ImageType : std::uint8_t { kBin = 0, kGi = 1 };
inline constexpr std::size_t kBlockCheckSize = 1024;
// Where the block check's 1024 bytes lie in the original image.
constexpr std::uint64_t BlockCheckOffset(ImageType type) {
  return type == ImageType::kGi ? 0x80A0 : 0x9320;
}

struct PatchFile {
  PatchKind Kind = PatchKind::kPpf3;
  std::string Description;  // PPF's 50 bytes without the blanks and NULs that pad them
  std::vector<PatchRecord> Records;
  bool HasUndo = false;
  // PPF 2.0 and 3.0: the 1024 bytes of the original image that a player's tool compares before
  // it patches (empty when the file has none); PPF 2.0 also gives the image's size.
  ImageType Image = ImageType::kBin;
  std::vector<std::uint8_t> BlockCheck;
  std::uint64_t ImageSize = 0;
  std::string FileIdDiz;  // the optional FILE_ID.DIZ text
};

// A contiguous stretch of bytes that a patch writes, with the original bytes where the file gave
// them for every byte (else Undo is empty), and for cheat codes the title of the code that wrote
// its first byte.
struct Run {
  std::uint64_t Offset = 0;
  std::vector<std::uint8_t> Bytes;
  std::vector<std::uint8_t> Undo;
  std::string Title;
};

// One place of a tested patch for the writers: the bytes there before and after. Only the bytes
// that differ are written; the others give the writers context.
struct Change {
  std::uint64_t Offset = 0;
  std::span<const std::uint8_t> Old;
  std::span<const std::uint8_t> New;
};

}  // namespace formats
