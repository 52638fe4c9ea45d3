#pragma once
// Standard error: explanations for people, beside the transcript on standard output that scripts
// read.

#include <string_view>

namespace platform {

// Writes one line to standard error (with the flavour's line end); failures are ignored.
void WriteStandardErrorLine(std::string_view line);

}  // namespace platform
