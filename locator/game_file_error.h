#pragma once
// Why a file that the user names yields no game executable. The readers of executables and CD
// images return a code and the facts that its message names (numbers, paths on the disc); the
// words are all in one table, in game_file_error.cpp, read when the failure is explained.

#include <initializer_list>
#include <string>
#include <string_view>
#include <system_error>

#include "platform/result.h"

namespace locator {

enum class GameFileError {
  kUnreadable = 1,      // the file cannot be read
  kNeitherExeNorImage,  // no PS-X EXE signature and no ISO 9660 volume
  kNoSignature,         // no "PS-X EXE" signature
  kHeaderCutShort,      // facts: the file's size
  kNoText,              // the header announces no text
  kTextOutsideMainRam,  // facts: the text's size, its load address
  kTextCutShort,        // facts: the text size announced, the bytes the file holds after the header
  kTextUnreadable,      // the text cannot be read
  kTextTooSmall,        // facts: the text's size
  kTextNotDistinctive,  // no part of the text is distinctive enough to search for
  kOnDisc,              // facts: the disc library's account of why the disc cannot be read
  kNoBootLine,          // SYSTEM.CNF names no boot file
};

const std::error_category& GameFileCategory();
std::error_code make_error_code(GameFileError error);  // NOLINT: found by std::error_code

// A refusal, with the facts that its message names, in the order of the table's words.
template <typename T>
platform::Result<T> Refused(GameFileError error, std::initializer_list<std::string> facts = {}) {
  std::string context;
  for (const std::string& fact : facts) context += "\n" + fact;
  return {make_error_code(error), std::move(context)};
}

// The same refusal, found within `where` (the boot file of an image, ...), which its message then
// names first.
template <typename T, typename U>
platform::Result<T> RefusedWithin(std::string_view where, const platform::Result<U>& refusal) {
  const std::string& context = refusal.Context();
  const std::size_t facts = std::min(context.find('\n'), context.size());
  const std::string inner = context.substr(0, facts);
  return {refusal.Error(),
          std::string(where) + (inner.empty() ? "" : ": " + inner) + context.substr(facts)};
}

// The message for a refusal: where it was found, then the code's words with its facts.
std::string DescribeRefusal(std::error_code error, const std::string& context);

}  // namespace locator

template <>
struct std::is_error_code_enum<locator::GameFileError> : std::true_type {};
