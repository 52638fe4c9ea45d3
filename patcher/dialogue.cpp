#include "patcher/dialogue.h"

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
  } else {
    state.Out.ReadLine();
  }
}

std::string ReadPromptAnswer(RunState& state) {
  Screen& out = state.Out;
  out.Paint(LightGreen, ">> ");
  out.ResetColor();
  if (!state.Batch()) return out.ReadLine();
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
