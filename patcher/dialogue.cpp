#include "patcher/dialogue.h"

#include "patcher/exits.h"
#include "patcher/text_utils.h"

namespace patcher {

void EndLineAndEmptyLine(Screen& out) {
  out.NewLines(1);
  out.EndLine();
}

void PutWarning(Screen& out, std::string_view text) {
  out.Paint(LightRed, "WARNING: ");
  out.Paint(LightMagenta, text);
}

void ConfirmOrAutoContinue(RunState& state, Color autoColor) {
  if (state.Batch()) {
    state.Out.Paint(autoColor, "[auto continue]");
    state.Out.EndLine();
  } else if (IsDecline(ReadAnswerLine(state))) {
    Cancel(state);
  }
}

std::string ReadAnswerLine(RunState& state) {
  std::string line = state.Out.ReadLine();
  if (line.empty() && state.Out.InputEnded()) {
    state.Out.Explain("The input ended before an answer was given; nothing was changed.");
    Fail(state, "No input, exiting!");
  }
  return line;
}

bool IsDecline(std::string_view answer) {
  const std::string_view word = TrimBlanks(answer);
  auto is = [&](std::string_view lower) {
    if (word.size() != lower.size()) return false;
    for (std::size_t i = 0; i < word.size(); ++i) {
      if ((word[i] | 0x20) != lower[i]) return false;
    }
    return true;
  };
  return is("n") || is("no");
}

void Cancel(RunState& state) {
  Finish(state, "Cancelled, nothing changed.", 0, false);
}

std::string ReadPromptAnswer(RunState& state) {
  Screen& out = state.Out;
  out.Paint(LightGreen, ">> ");
  out.ResetColor();
  if (!state.Batch()) return ReadAnswerLine(state);
  out.Paint(LightGreen, state.BatchRequest);
  out.Indent(2);
  out.Paint(Yellow, "[batch input]");
  out.EndLine();
  return state.BatchRequest;
}

void PrintWrongInput(Screen& out, std::string_view answer) {
  out.Paint(LightRed, "Wrong input: ");
  out.Paint(LightMagenta, "\"");
  out.Paint(Yellow, answer);
  out.Paint(LightMagenta, "\", try again!");
  EndLineAndEmptyLine(out);
}

}  // namespace patcher
