#pragma once
// Pieces of dialogue that several steps share: warnings, confirmations, the ">> " prompt.

#include <functional>
#include <string>
#include <string_view>

#include "patcher/outcomes.h"
#include "patcher/run.h"
#include "patcher/screen.h"

namespace patcher {

// Where a prompt's answers come from: the ">> " prompt (the batch request, or a line typed at the
// console), or a test's script. The end of the input ends the run.
using Answers = std::function<Step<std::string>()>;

// Ends the line and adds one empty line.
void EndLineAndEmptyLine(Screen& out);

// "WARNING: " and the text; the caller ends the line.
void PutWarning(Screen& out, std::string_view text);

// The one place where a question before a change is answered. An interactive run puts the
// question (`ask`, nothing when it is on the screen already) and reads a line: "n" or "no"
// cancels the run, any other line goes on. Nobody answers a batch run: it always goes on, after
// `unasked` has said so; the ending is that saying's (an output that was lost).
Ending AnswerQuestion(RunContext& run, const std::function<void()>& ask,
                      const std::function<Ending()>& unasked);

// What a batch run says for the question it goes on without: "[auto continue]" in the colour.
Ending AutoContinue(RunContext& run, Color autoColor);

// A question already on the screen, which a batch run answers with "[auto continue]".
Ending ConfirmOrAutoContinue(RunContext& run, Color autoColor);

// The ">> " prompt and one answer: the batch request (echoed) or a line read from the console.
Step<std::string> ReadPromptAnswer(RunContext& run);

// One answer typed at the console. The end of the input is no answer: the run ends with
// "No input, exiting!" and nothing changed. A last line without a line end still counts.
Step<std::string> ReadAnswerLine(RunContext& run);

// "n" or "no", in any letter case, blanks around it ignored: the user declines.
bool IsDecline(std::string_view answer);

// The complaint about a rejected answer, before the prompt asks again.
void PrintWrongInput(Screen& out, std::string_view answer);

// Removes one leading and then one trailing double quote; "*" becomes the empty answer (ENTER).
std::string NormalizeAnswer(std::string answer);

}  // namespace patcher
