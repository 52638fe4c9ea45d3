#pragma once
// "--help", "-h", "/?" and "--version" as the only argument, and the explanation of a command
// line that is too short.

#include <string>
#include <vector>

#include "patcher/screen.h"

namespace patcher {

// Prints the usage text or the version when one of them is the only argument; whether it did
// (the run then ends with exit code 0).
bool AnswerInformationRequest(Screen& out, const std::vector<std::string>& arguments);
// Explains on standard error a command line of fewer than three arguments: a short usage and
// where the whole text is.
void ExplainShortCommandLine(Screen& out, const std::vector<std::string>& arguments);

}  // namespace patcher
