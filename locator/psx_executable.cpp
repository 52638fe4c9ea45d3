#include "locator/psx_executable.h"

#include <algorithm>
#include <cstring>
#include <string>
#include <string_view>

namespace locator {
namespace {

constexpr std::string_view kSignature = "PS-X EXE";
constexpr std::size_t kLoadAddressField = 0x18;
constexpr std::size_t kTextSizeField = 0x1C;

std::string Hex(std::uint32_t value) {
  std::string text = "0x00000000";
  for (std::size_t i = text.size(); i > 2; --i, value >>= 4)
    text[i - 1] = "0123456789ABCDEF"[value & 0xF];
  return text;
}

// KUSEG, KSEG0 and KSEG1 all reach the main RAM; the text must fit into its 2 MiB.
std::string PlacementProblem(std::uint32_t loadAddress, std::uint32_t textSize) {
  const std::uint32_t segment = loadAddress >> 29;
  const std::uint32_t offset = loadAddress & 0x1FFFFFFF;
  if ((segment != 0 && segment != 4 && segment != 5) || offset >= kPsxRamSize ||
      textSize > kPsxRamSize - offset) {
    return "its text of " + std::to_string(textSize) + " bytes at " + Hex(loadAddress) +
           " does not lie inside the 2 MiB main RAM";
  }
  return {};
}

struct Header {
  std::uint32_t LoadAddress;
  std::uint32_t TextSize;
};

Parsed<Header> ParseHeader(std::span<const unsigned char> header, std::uint64_t available) {
  if (!HasPsxExeSignature(header)) {
    return Parsed<Header>::Failure("not a PlayStation executable (no \"PS-X EXE\" signature)");
  }
  if (available < kPsxExeHeaderSize) {
    return Parsed<Header>::Failure("truncated: " + std::to_string(available) +
                                   " bytes, too short for the 2048-byte PS-X EXE header");
  }
  const Header fields{LittleEndian32(header.data() + kLoadAddressField),
                      LittleEndian32(header.data() + kTextSizeField)};
  if (fields.TextSize == 0) return Parsed<Header>::Failure("the header announces no text");
  if (std::string problem = PlacementProblem(fields.LoadAddress, fields.TextSize);
      !problem.empty()) {
    return Parsed<Header>::Failure(problem);
  }
  if (fields.TextSize > available - kPsxExeHeaderSize) {
    return Parsed<Header>::Failure("truncated: the header announces " +
                                   std::to_string(fields.TextSize) + " bytes of text, the file " +
                                   "holds " + std::to_string(available - kPsxExeHeaderSize));
  }
  return Parsed<Header>{fields, {}};
}

}  // namespace

bool HasPsxExeSignature(std::span<const unsigned char> bytes) {
  return bytes.size() >= kSignature.size() &&
         std::memcmp(bytes.data(), kSignature.data(), kSignature.size()) == 0;
}

Parsed<PsxExecutable> ParsePsxExecutable(std::span<const unsigned char> bytes) {
  const Parsed<Header> header = ParseHeader(bytes, bytes.size());
  if (!header) return Parsed<PsxExecutable>::Failure(header.Error);
  PsxExecutable executable;
  executable.LoadAddress = header.Value->LoadAddress;
  const auto text = bytes.subspan(kPsxExeHeaderSize, header.Value->TextSize);
  executable.Text.assign(text.begin(), text.end());
  return Parsed<PsxExecutable>{std::move(executable), {}};
}

Parsed<PsxExecutable> ReadPsxExecutable(ByteSource& source, std::uint64_t offset,
                                        std::uint64_t size) {
  std::vector<unsigned char> header(kPsxExeHeaderSize);
  const std::uint64_t headerBytes = std::min<std::uint64_t>(size, kPsxExeHeaderSize);
  if (!source.ReadAt(offset, header.data(), static_cast<std::size_t>(headerBytes))) {
    return Parsed<PsxExecutable>::Failure("cannot be read");
  }
  const Parsed<Header> fields = ParseHeader(header, size);
  if (!fields) return Parsed<PsxExecutable>::Failure(fields.Error);
  PsxExecutable executable;
  executable.LoadAddress = fields.Value->LoadAddress;
  executable.Text.resize(fields.Value->TextSize);  // at most 2 MiB, checked above
  if (!source.ReadAt(offset + kPsxExeHeaderSize, executable.Text.data(), executable.Text.size())) {
    return Parsed<PsxExecutable>::Failure("its text cannot be read");
  }
  return Parsed<PsxExecutable>{std::move(executable), {}};
}

}  // namespace locator
