#include "platform/standard_error.h"

#include <string>

#include "platform/console.h"

namespace platform {

void WriteStandardErrorLine(std::string_view line) {
  // Through the console, which writes names as the system shows them (wide on a Windows console).
  StandardConsole().WriteDiagnostic(std::string(line) + std::string(kLineEnd));
}

}  // namespace platform
