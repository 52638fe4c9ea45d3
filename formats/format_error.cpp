/*
 * Turns a refusal's code and facts into the sentence a user reads. A switch picks the template for
 * the code, and one pass over the template puts the facts in place of the names in braces. A
 * refused code list goes through this twice: once for its heading, then once for each refused
 * line, which is appended below it. Nothing here is kept between calls, so the words depend only
 * on the error passed in.
 */
#include "formats/format_error.h"

#include <initializer_list>
#include <string_view>

#include "formats/file_names.h"

namespace formats {
namespace {

// The words of each refusal: {at} takes the byte position in the file, {offset} the place in the
// target (hexadecimal, as patch data files write it), {count} the number.
std::string_view Words(FormatFault fault) {
  // There is no default case, so a compiler that checks enum switches can point out a fault
  // without words; the return after the switch takes values outside the enumerators. A template
  // may name only at, offset and count, the facts Describe supplies for a FormatError.
  switch (fault) {
    case FormatFault::kCutShort:
      return "cut short: the file ends at byte {at}, where {count} more bytes are needed";
    case FormatFault::kUnknownPpfVersion:
      return "a PPF of an unknown version (PPF10, PPF20 and PPF30 are known)";
    case FormatFault::kVersionByteDiffers:
      return "damaged: its version byte {count} disagrees with its magic";
    case FormatFault::kUnknownImageType:
      return "damaged: image type {count} is neither 0 (BIN) nor 1 (GI)";
    case FormatFault::kUnknownFlag:
      return "damaged: the flag at byte {at} is {count}, neither 0 nor 1";
    case FormatFault::kDizWithoutBeginning:
      return "damaged: its FILE_ID.DIZ text has an end mark but no @BEGIN_FILE_ID.DIZ";
    case FormatFault::kIpsNoEndMark:
      return "cut short: the file ends at byte {at} without its end mark EOF";
    case FormatFault::kIpsTruncation:
      return "it cuts the patched file to {count} bytes after its end mark; a patch cannot "
             "shorten its target, so it is refused";
    case FormatFault::kIpsBytesAfterEnd:
      return "damaged: {count} bytes follow its end mark EOF";
    case FormatFault::kPastLargestOffset:
      return "a record at {offset} reaches beyond 7FFFFFFFFFFFFFFFh, the largest offset of a "
             "patch data file";
    case FormatFault::kEmptyPatch:
      return "the patch changes no byte";
    case FormatFault::kNoCodes:
      return "neither a PPF, nor an IPS, nor a list of cheat codes: no line holds a code";
    case FormatFault::kCodesRefused:
      return "the list holds codes that are no constant writes into the 2 MiB RAM:";
    case FormatFault::kChangeSizesDiffer:
      return "the change at {offset} has old and new bytes of different sizes";
    case FormatFault::kChangesOverlap:
      return "two changes overlap at {offset}";
    case FormatFault::kBeyondIpsReach:
      return "IPS reaches only the first 16 MiB, and a byte at {offset} changes";
    case FormatFault::kNeedsByteBeforeEndMark:
      return "IPS cannot begin a record at 454F46h (it reads as its end mark EOF): the byte at "
             "{offset} is needed to begin there one byte earlier";
    case FormatFault::kBlockCheckSize:
      return "the block check takes 1024 bytes of the image, not {count}";
  }
  return "unknown refusal";
}

// The enum's type picks this overload. Its templates can use {address} alone, the one fact that
// Describe passes for a line.
std::string_view Words(CodeRefusal why) {
  switch (why) {
    case CodeRefusal::kConditional:
      return "a conditional code is evaluated while the game runs; it is not a patch";
    case CodeRefusal::kIncrement:
      return "an increment or decrement code changes a value while the game runs; it is not a "
             "patch";
    case CodeRefusal::kAllCodesOn:
      return "a code that turns the other codes on is evaluated while the game runs; it is not a "
             "patch";
    case CodeRefusal::kDelay:
      return "a delay code times the other codes while the game runs; it is not a patch";
    case CodeRefusal::kCopy:
      return "a copy code copies bytes while the game runs; it is not a patch";
    case CodeRefusal::kButtons:
      return "a button code reads the controller while the game runs; it is not a patch";
    case CodeRefusal::kUnknownType:
      return "not a constant write (80, 30 and the slide 50 are)";
    case CodeRefusal::kOutsideRam:
      return "it writes at {address}, outside the 2 MiB main RAM (80000000-801FFFFF)";
    case CodeRefusal::kByteValue:
      return "an 8-bit write (30) takes a value 00dd";
    case CodeRefusal::kMalformed:
      return "not a code: a code is 8 hexadecimal digits, a separator and 4 more";
    case CodeRefusal::kSlideWithoutCode:
      return "a slide code (50) must be followed by an 80 or 30 code";
    case CodeRefusal::kUnknownSlide:
      return "not a slide code: a slide is 5000nnss vvvv";
  }
  return "unknown refusal";
}

// The words with each placeholder ("{at}", ...) replaced by its fact, in one pass.
struct Fact {
  // The placeholder without its braces; a view, so the characters must outlive the Fact, as the
  // string literals used below do.
  std::string_view Name;
  std::string Text;
};

// Copies the words up to each brace, then the fact's text. Inserted text is not searched again, so
// a brace inside a fact would stay as it is.
std::string Filled(std::string_view words, std::initializer_list<Fact> facts) {
  std::string text;
  text.reserve(words.size() + 16);
  for (std::size_t at = 0; at < words.size();) {
    const std::size_t hole = words.find('{', at);
    // With no brace left, hole is npos and hole - at is still larger than the rest; substr clamps
    // it, so the whole tail is appended before the loop ends.
    text.append(words.substr(at, hole - at));
    if (hole == std::string_view::npos) break;
    // Each '{' in a template needs its '}': without one, end would be npos and end + 1 would wrap
    // to 0, starting the words again.
    const std::size_t end = words.find('}', hole);
    const std::string_view name = words.substr(hole + 1, end - hole - 1);
    for (const Fact& fact : facts) {
      // A placeholder that matches no fact disappears with its braces, and a fact that no
      // placeholder names is ignored. That lets one list of facts serve every fault.
      if (fact.Name == name) text.append(fact.Text);
    }
    at = end + 1;
  }
  return text;
}

}  // namespace

std::string Describe(const RefusedLine& line) {
  // Setting the top bit turns a RAM offset into the console's address: 0x200000 is told as
  // 80200000, the first address past the RAM. An address that has the bit already stays the same.
  const std::string why =
      Filled(Words(line.Why), {{"address", HexDigits(0x80000000u | line.Address, 8)}});
  std::string text = "line ";
  text.append(std::to_string(line.Number)).append(" \"").append(line.Text).append("\": ");
  return text.append(why);
}

std::string Describe(const FormatError& error) {
  // All three facts are made for each fault, and the template takes those it names. One digit at
  // least means no leading zeros: Offset 0x1A2B reads "two changes overlap at 1A2Bh".
  std::string text = Filled(Words(error.Fault), {{"at", std::to_string(error.At)},
                                                 {"offset", HexDigits(error.Offset, 1) + "h"},
                                                 {"count", std::to_string(error.Count)}});
  // Each line starts with its own line break, so an error without Lines stays one line with no
  // break at its end.
  for (const RefusedLine& line : error.Lines) text.append("\n").append(Describe(line));
  return text;
}

}  // namespace formats
