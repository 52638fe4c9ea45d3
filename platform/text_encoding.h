#pragma once
// Names are held as UTF-8 inside the programs. Text files written by users come as UTF-8 (with
// or without a byte-order mark), as UTF-16 with a byte-order mark (Notepad's "Unicode" and many
// Japanese editors), or, from older editors, in the system's ANSI code page.

#include <cstddef>
#include <string>
#include <string_view>

namespace platform {

// True when the bytes are well-formed UTF-8 (no overlong forms, no surrogates, nothing above
// U+10FFFF). Plain ASCII is UTF-8.
bool IsValidUtf8(std::string_view bytes);

// The length of a name in characters as Windows counts them (UTF-16 units: two for a character
// beyond U+FFFF); a text that is not UTF-8 counts its bytes.
std::size_t NameLength(std::string_view text);

// The text converted from the system's ANSI code page to UTF-8. Windows: the active code page
// (1252 on a Western system, 932 on a Japanese one); POSIX: the bytes unchanged, since names
// there are bytes.
std::string AnsiToUtf8(std::string_view text);

// How a text file's bytes become the program's text. A leading UTF-16 byte-order mark (FF FE:
// little endian, FE FF: big endian) makes the rest UTF-16, converted to UTF-8; a surrogate
// without its partner and a lone last byte each become U+FFFD, so the line that holds one reads
// as a name or number that nobody wrote and is refused as such, never as another valid name.
// Otherwise a leading UTF-8 byte-order mark is dropped; what is then valid UTF-8 stays as it is,
// anything else is read in the ANSI code page through `ansiToUtf8`.
std::string DecodeTextFile(std::string_view bytes, std::string (*ansiToUtf8)(std::string_view));

// Where the text's end-of-file character (Ctrl-Z) lies in a file's bytes, searching from `from`
// on, in the encoding that the file's first bytes tell: in UTF-16 it is the two-byte unit 001A at
// an even place, elsewhere the byte 1A. std::string_view::npos when there is none.
std::size_t FindEndOfFileMark(std::string_view bytes, std::size_t from);

// The same with this system's ANSI code page.
inline std::string DecodeTextFile(std::string_view bytes) {
  return DecodeTextFile(bytes, AnsiToUtf8);
}

}  // namespace platform
