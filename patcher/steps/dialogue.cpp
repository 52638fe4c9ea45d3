#include "patcher/steps/dialogue.h"

#include "patcher/screen.h"

namespace patcher {

void EndLineAndEmptyLine(Screen& out) {
  out.NewLines(1);
  out.EndLine();
}

void PutWarning(Screen& out, std::string_view text) {
  out.Paint(LightRed, "WARNING: ");
  out.Paint(LightMagenta, text);
}

Ending AnswerQuestion(RunContext& run, const std::function<void()>& ask,
                      const std::function<Ending()>& unasked) {
  if (run.Batch()) return unasked();
  if (ask) ask();
  Step<std::string> answer = ReadAnswerLine(run);
  if (answer.Ended()) return answer.End();
  if (IsDecline(*answer)) return Cancelled{};
  return {};
}

Ending AutoContinue(RunContext& run, Color autoColor) {
  run.Out.Paint(autoColor, "[auto continue]");
  run.Out.EndLine();
  return EndIfOutputLost(run.Out);  // nobody would see what the batch answer does
}

Ending ConfirmOrAutoContinue(RunContext& run, Color autoColor) {
  return AnswerQuestion(run, {}, [&] { return AutoContinue(run, autoColor); });
}

Step<std::string> ReadAnswerLine(RunContext& run) {
  // Nobody sees the question on an output that was lost.
  if (Ending lost = EndIfOutputLost(run.Out)) return lost;
  platform::Result<std::string> read = run.Out.ReadLine();
  if (!read) return InputFailed(read.Error());
  std::string line = std::move(*read);
  if (line.empty() && run.Out.InputEnded()) {
    run.Out.Explain("The input ended before an answer was given; nothing was changed.");
    return Failed{Outcome::kNoInput};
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

Step<std::string> ReadPromptAnswer(RunContext& run) {
  Screen& out = run.Out;
  out.Paint(LightGreen, ">> ");
  out.ResetColor();
  if (!run.Batch()) return ReadAnswerLine(run);
  out.Paint(LightGreen, run.Options.BatchRequest);
  out.Indent(2);
  out.Paint(Yellow, "[batch input]");
  out.EndLine();
  if (Ending lost = EndIfOutputLost(out)) return lost;
  return run.Options.BatchRequest;
}

void PrintWrongInput(Screen& out, std::string_view answer) {
  out.Paint(LightRed, "Wrong input: ");
  out.Paint(LightMagenta, "\"");
  out.Paint(Yellow, answer);
  out.Paint(LightMagenta, "\", try again!");
  EndLineAndEmptyLine(out);
}

std::string NormalizeAnswer(std::string answer) {
  if (!answer.empty() && answer.front() == '"') answer.erase(0, 1);
  if (!answer.empty() && answer.back() == '"') answer.pop_back();
  if (answer == "*") answer.clear();
  return answer;
}

}  // namespace patcher
