#include "platform/text_encoding.h"

namespace platform {

// File names on POSIX are bytes: a name is taken as it was written.
std::string AnsiToUtf8(std::string_view text) {
  return std::string(text);
}

}  // namespace platform
