#pragma once
// Why a patch file cannot be read or written. Each refusal is a code with the facts its words name,
// as named fields; the words are one table, in format_error.cpp, used when the refusal is told.

#include <cstddef>
#include <cstdint>
#include <string>
#include <utility>
#include <variant>
#include <vector>

namespace formats {

enum class FormatFault {
  kCutShort,                // At: where the file ends; Count: the bytes the part there needs
  kUnknownPpfVersion,       // the magic is "PPF" and two digits other than 10, 20, 30
  kVersionByteDiffers,      // Count: the version byte, which disagrees with the magic
  kUnknownImageType,        // Count: the image type byte (PPF 3.0: 0 BIN or 1 GI)
  kUnknownFlag,             // At: the flag's place; Count: its value (neither 0 nor 1)
  kDizWithoutBeginning,     // the FILE_ID.DIZ text's end mark has no beginning mark before it
  kIpsNoEndMark,            // At: where the file ends without "EOF"
  kIpsTruncation,           // Count: the size the file would be cut to
  kIpsBytesAfterEnd,        // Count: the bytes after "EOF"
  kPastLargestOffset,       // Offset: a record's place; it reaches beyond 7FFFFFFFFFFFFFFFh
  kEmptyPatch,              // the file changes no byte
  kNoCodes,                 // neither PPF nor IPS, and no line holds a cheat code
  kCodesRefused,            // Lines: every code line that is no constant write into RAM
  kChangeSizesDiffer,       // Offset: a change whose old and new bytes differ in number
  kChangesOverlap,          // Offset: the place where two changes overlap
  kBeyondIpsReach,          // Offset: the first changed byte at or beyond 16 MiB
  kNeedsByteBeforeEndMark,  // Offset: 454F45h, whose byte the changes do not hold
  kBlockCheckSize,          // Count: the bytes given for the block check (it takes 1024)
};

// Why a line of a cheat code list is no constant write into the console's RAM.
enum class CodeRefusal {
  kConditional,       // D0-D3, E0-E3
  kIncrement,         // 10, 11, 20, 21
  kAllCodesOn,        // C0
  kDelay,             // C1
  kCopy,              // C2
  kButtons,           // D4-D6
  kUnknownType,       // any other code type
  kOutsideRam,        // Address: the first address the code writes outside the 2 MiB RAM
  kByteValue,         // a 30 code whose value is more than one byte
  kMalformed,         // a line that begins like a code but is not 8 + 4 hexadecimal digits
  kSlideWithoutCode,  // a 50 code not followed by an 80 or 30 code
  kUnknownSlide,      // a 50 code whose second byte is not 00
};

struct RefusedLine {
  std::size_t Number = 0;  // 1 for the first line
  std::string Text;        // the line without its blanks at both ends
  CodeRefusal Why = CodeRefusal::kMalformed;
  std::uint32_t Address = 0;
};

struct FormatError {
  FormatFault Fault = FormatFault::kCutShort;
  std::uint64_t At = 0;      // a byte's position in the patch file
  std::uint64_t Offset = 0;  // a place in the target
  std::uint64_t Count = 0;   // a size, count or value
  std::vector<RefusedLine> Lines;
};

// The words of a refusal, its facts filled in; a refused code list gives one line per code.
std::string Describe(const FormatError& error);
std::string Describe(const RefusedLine& line);

// A value, or why there is none.
template <typename T>
class [[nodiscard]] FormatResult {
 public:
  FormatResult(T value) : value_(std::move(value)) {}            // NOLINT: a value is a success
  FormatResult(FormatError error) : value_(std::move(error)) {}  // NOLINT: a refusal
  explicit operator bool() const { return value_.index() == 0; }
  T& operator*() { return std::get<0>(value_); }
  const T& operator*() const { return std::get<0>(value_); }
  T* operator->() { return &std::get<0>(value_); }
  const T* operator->() const { return &std::get<0>(value_); }
  const FormatError& Error() const { return std::get<1>(value_); }

 private:
  std::variant<T, FormatError> value_;
};

inline FormatError Refusal(FormatFault fault, std::uint64_t at = 0, std::uint64_t offset = 0,
                           std::uint64_t count = 0) {
  return FormatError{fault, at, offset, count, {}};
}

}  // namespace formats
