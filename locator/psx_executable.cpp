/*
 * Turns the bytes of a PS-X EXE into its load address and text, either from memory or by two reads
 * from a source. Both ways share ParseHeader, which judges the header against the number of bytes
 * available, so the text is sliced or allocated only after its size was checked. A refusal carries
 * an error code and, in some cases, the numbers behind it, which both callers pass on unchanged.
 */
#include "locator/psx_executable.h"

#include <algorithm>
#include <cstring>
#include <string>
#include <string_view>

#include "locator/game_file_error.h"

namespace locator {
namespace {

constexpr std::string_view kSignature = "PS-X EXE";
constexpr std::size_t kLoadAddressField = 0x18;
constexpr std::size_t kTextSizeField = 0x1C;

std::string Hex(std::uint32_t value) {
  std::string text = "0x00000000";
  // Fills the digits from the right, four bits a step, and stops at index 2 to keep the "0x": 0x1F
  // gives "0x0000001F".
  for (std::size_t i = text.size(); i > 2; --i, value >>= 4)
    text[i - 1] = "0123456789ABCDEF"[value & 0xF];
  return text;
}

// KUSEG, KSEG0 and KSEG1 all reach the main RAM; the text must fit into its 2 MiB.
bool LiesInMainRam(std::uint32_t loadAddress, std::uint32_t textSize) {
  // The top three bits are the segment, the low 29 the offset: 0x80010000 splits into 4 and
  // 0x10000, which leaves room for 0x1F0000 bytes. The size is compared with that remainder
  // because offset plus size could wrap in 32 bits.
  const std::uint32_t segment = loadAddress >> 29;
  const std::uint32_t offset = loadAddress & 0x1FFFFFFF;
  return (segment == 0 || segment == 4 || segment == 5) && offset < kMainRamSize &&
         textSize <= kMainRamSize - offset;
}

struct Header {
  std::uint32_t LoadAddress;
  std::uint32_t TextSize;
};

platform::Result<Header> ParseHeader(std::span<const unsigned char> header,
                                     std::uint64_t available) {
  if (!HasPsxExeSignature(header)) return Refused<Header>(GameFileError::kNoSignature);
  // Must come before the field reads, which need the full header, and before the subtraction of
  // the header size below, which would wrap for fewer than 2048 bytes.
  if (available < kPsxExeHeaderSize) {
    return Refused<Header>(GameFileError::kHeaderCutShort, {std::to_string(available)});
  }
  const Header fields{LittleEndian32(header.data() + kLoadAddressField),
                      LittleEndian32(header.data() + kTextSizeField)};
  if (fields.TextSize == 0) return Refused<Header>(GameFileError::kNoText);
  if (!LiesInMainRam(fields.LoadAddress, fields.TextSize)) {
    return Refused<Header>(GameFileError::kTextOutsideMainRam,
                           {std::to_string(fields.TextSize), Hex(fields.LoadAddress)});
  }
  if (fields.TextSize > available - kPsxExeHeaderSize) {
    return Refused<Header>(
        GameFileError::kTextCutShort,
        {std::to_string(fields.TextSize), std::to_string(available - kPsxExeHeaderSize)});
  }
  return fields;
}

}  // namespace

bool HasPsxExeSignature(std::span<const unsigned char> bytes) {
  return bytes.size() >= kSignature.size() &&
         std::memcmp(bytes.data(), kSignature.data(), kSignature.size()) == 0;
}

platform::Result<PsxExecutable> ParsePsxExecutable(std::span<const unsigned char> bytes) {
  const platform::Result<Header> header = ParseHeader(bytes, bytes.size());
  if (!header) return {header.Error(), header.Context()};
  PsxExecutable executable;
  executable.LoadAddress = header->LoadAddress;
  // In range, as ParseHeader refused a text longer than the bytes after the header; bytes beyond
  // the text are ignored.
  const auto text = bytes.subspan(kPsxExeHeaderSize, header->TextSize);
  executable.Text.assign(text.begin(), text.end());
  return executable;
}

platform::Result<PsxExecutable> ReadPsxExecutable(ByteSource& source, std::uint64_t offset,
                                                  std::uint64_t size) {
  std::vector<unsigned char> header(kPsxExeHeaderSize);
  // A file shorter than a header fills just the front of the buffer. ParseHeader is therefore
  // given the true size, not the buffer's.
  const std::uint64_t headerBytes = std::min<std::uint64_t>(size, kPsxExeHeaderSize);
  if (!source.ReadAt(offset, header.data(), static_cast<std::size_t>(headerBytes))) {
    return Refused<PsxExecutable>(GameFileError::kUnreadable);
  }
  const platform::Result<Header> fields = ParseHeader(header, size);
  if (!fields) return {fields.Error(), fields.Context()};
  PsxExecutable executable;
  executable.LoadAddress = fields->LoadAddress;
  executable.Text.resize(fields->TextSize);  // at most 2 MiB, checked above
  if (!source.ReadAt(offset + kPsxExeHeaderSize, executable.Text.data(), executable.Text.size())) {
    return Refused<PsxExecutable>(GameFileError::kTextUnreadable);
  }
  return executable;
}

}  // namespace locator
