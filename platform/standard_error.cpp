#include "platform/standard_error.h"

#include <cstdio>

namespace platform {

void WriteStandardErrorLine(std::string_view line) {
  // Standard error is a text stream: '\n' becomes the flavour's line end.
  std::fwrite(line.data(), 1, line.size(), stderr);
  std::fputc('\n', stderr);
  std::fflush(stderr);
}

}  // namespace platform
