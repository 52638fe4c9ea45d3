#pragma once
// Pieces of dialogue that several steps share: warnings, confirmations, the ">> " prompt.

#include <string>
#include <string_view>

#include "patcher/run_state.h"

namespace patcher {

// Ends the line and adds one empty line.
void EndLineAndEmptyLine(Screen& out);

// "WARNING: " and the text; the caller ends the line.
void PutWarning(Screen& out, std::string_view text);

// A question that cannot be declined: any line goes on; a batch run prints "[auto continue]".
void ConfirmOrAutoContinue(RunState& state, Color autoColor);

// The ">> " prompt and one answer: the batch request (echoed) or a line read from the console.
std::string ReadPromptAnswer(RunState& state);

// The complaint about a rejected answer, before the prompt asks again.
void PrintWrongInput(Screen& out, std::string_view answer);

}  // namespace patcher
