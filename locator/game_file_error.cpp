/*
 * Turns refusal codes into sentences. A context string carries the place on its first line and one
 * fact on each line after it; DescribeRefusal splits it with Lines, looks up the code's template
 * with Words and lets Filled put the facts into the holes. Codes of other categories keep their
 * own message, without the facts. The error category lets a GameFileError travel as a
 * std::error_code, whose plain message has no facts at hand and shows "?" in their place.
 */
#include "locator/game_file_error.h"

#include <string>
#include <vector>

namespace locator {
namespace {

// The words of each refusal; "{}" takes the next fact.
std::string_view Words(GameFileError error) {
  // A value outside the enumeration, as a cast from int can give, falls through to the words after
  // the switch.
  switch (error) {
    case GameFileError::kUnreadable:
      return "cannot be read";
    case GameFileError::kNeitherExeNorImage:
      return "neither a PlayStation executable (no \"PS-X EXE\" signature) nor a CD image (no ISO "
             "9660 volume in 2048- or 2352-byte sectors)";
    case GameFileError::kNoSignature:
      return "not a PlayStation executable (no \"PS-X EXE\" signature)";
    case GameFileError::kHeaderCutShort:
      return "truncated: {} bytes, too short for the 2048-byte PS-X EXE header";
    case GameFileError::kNoText:
      return "the header announces no text";
    case GameFileError::kTextOutsideMainRam:
      return "its text of {} bytes at {} does not lie inside the 2 MiB main RAM";
    case GameFileError::kTextCutShort:
      return "truncated: the header announces {} bytes of text, the file holds {}";
    case GameFileError::kTextUnreadable:
      return "its text cannot be read";
    case GameFileError::kTextTooSmall:
      return "its text of {} bytes is too small to be recognised";
    case GameFileError::kTextNotDistinctive:
      return "its text has no distinctive part to search for";
    case GameFileError::kOnDisc:
      return "{}";
    case GameFileError::kNoBootLine:
      return "SYSTEM.CNF names no boot file";
  }
  return "unknown refusal";
}

// The words with each "{}" replaced by the next fact ("?" once the facts run out).
std::string Filled(std::string_view words, const std::vector<std::string>& facts) {
  std::string text;
  std::size_t next = 0;
  for (std::size_t hole = words.find("{}"); hole != std::string_view::npos;
       hole = words.find("{}")) {
    text += words.substr(0, hole);
    text += next < facts.size() ? facts[next++] : "?";
    // Cutting off the part already copied means that a "{}" inside a fact is not taken for a hole.
    words.remove_prefix(hole + 2);
  }
  return text + std::string(words);
}

// The lines of a context: where the refusal was found, then one fact a line.
std::vector<std::string> Lines(const std::string& context) {
  std::vector<std::string> lines;
  std::size_t start = 0;
  for (;;) {
    const std::size_t end = context.find('\n', start);
    // In the last line `end` is npos, and substr cuts the huge length down to what is left. An
    // empty context still gives one empty line, so DescribeRefusal can call front().
    lines.push_back(context.substr(start, end - start));
    if (end == std::string::npos) return lines;
    start = end + 1;
  }
}

class GameFileErrors final : public std::error_category {
 public:
  const char* name() const noexcept override { return "game file"; }
  std::string message(int value) const override {
    return Filled(Words(static_cast<GameFileError>(value)), {});
  }
};

}  // namespace

const std::error_category& GameFileCategory() {
  // Categories are compared by address, so one shared object has to serve all callers.
  static const GameFileErrors category;
  return category;
}

std::error_code make_error_code(GameFileError error) {
  return {static_cast<int>(error), GameFileCategory()};
}

std::string DescribeRefusal(std::error_code error, const std::string& context) {
  std::vector<std::string> lines = Lines(context);
  const std::string where = lines.front();
  lines.erase(lines.begin());
  // For kHeaderCutShort, a context of the lines "MAIN.EXE" and "1000" becomes "MAIN.EXE:
  // truncated: 1000 bytes, too short for the 2048-byte PS-X EXE header".
  const std::string words = error.category() == GameFileCategory()
                                ? Filled(Words(static_cast<GameFileError>(error.value())), lines)
                                : error.message();
  return where.empty() ? words : where + ": " + words;
}

}  // namespace locator
