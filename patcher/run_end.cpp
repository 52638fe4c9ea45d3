#include "patcher/run_end.h"

namespace patcher {

namespace {

// "[auto exit]" for a batch run, which never waits; otherwise the wait for ENTER. The console's
// failure meanwhile ends the run instead.
Ending AutoExitOrWait(RunContext& run) {
  Screen& out = run.Out;
  if (run.Batch()) {
    out.Paint(LightCyan, "[auto exit]");
    out.EndLine();
    return EndIfOutputLost(out);
  }
  if (Ending lost = EndIfOutputLost(out)) return lost;
  if (const platform::Result<std::string> line = out.ReadLine(); !line) {
    return InputFailed(line.Error());
  }
  return {};
}

int ExplainConsoleFailure(RunContext& run, const UnexpectedFailure& failed) {
  run.Out.Explain("unexpected failure: " + failed.What);
  return 0;  // as the run-wide catch ends a failure that no step expects
}

// The exit code of a drawn final block, or the console's failure's where the console failed.
int EndOfDrawing(RunContext& run, Ending ending, int exitCode) {
  if (!ending) return exitCode;
  return ExplainConsoleFailure(run, std::get<UnexpectedFailure>(ending.End()));
}

int DrawFailed(RunContext& run, const Failed& failed) {
  Screen& out = run.Out;
  if (!failed.Reason.empty()) out.Explain(failed.Reason);
  out.NewLines(3);
  out.Paint(LightRed, "Error: ");
  out.Paint(LightMagenta, RunEndText(failed.What, failed.Of));
  out.NewLines(1);
  out.EndLine();
  if (!run.Batch()) {
    out.Paint(Yellow, "(press ENTER to exit)");
    out.EndLine();
  }
  return EndOfDrawing(run, AutoExitOrWait(run), 0);  // a reported error ends the run with 0
}

int DrawFinished(RunContext& run, const Finished& finished) {
  Screen& out = run.Out;
  out.NewLines(1);
  out.Paint(Yellow, RunEndText(finished.What, finished.Of));
  out.NewLines(1);
  out.EndLine();
  const int exitCode = ExitCodeOf(finished.What);
  if (!WaitsAfter(finished.What)) return EndOfDrawing(run, EndIfOutputLost(out), exitCode);
  return EndOfDrawing(run, AutoExitOrWait(run), exitCode);
}

// A cancelled run ends as a finished one whose words say that nothing changed.
Finished AsFinished(const RunEnd& end) {
  if (const auto* finished = std::get_if<Finished>(&end)) return *finished;
  return Finished{Outcome::kCancelled};
}

}  // namespace

Ending EndIfOutputLost(const Screen& out) {
  const std::error_code error = out.OutputError();
  if (!error) return {};
  return UnexpectedFailure{"write to standard output: " + error.message()};
}

UnexpectedFailure InputFailed(std::error_code error) {
  return UnexpectedFailure{"read from standard input: " + error.message()};
}

int DrawRunEnd(RunContext& run, const RunEnd& end) {
  if (const auto* console = std::get_if<UnexpectedFailure>(&end)) {
    return ExplainConsoleFailure(run, *console);
  }
  // Nobody sees the final block of a run whose output was lost on the way.
  if (Ending lost = EndIfOutputLost(run.Out)) return DrawRunEnd(run, lost.End());
  if (const auto* failed = std::get_if<Failed>(&end)) return DrawFailed(run, *failed);
  return DrawFinished(run, AsFinished(end));
}

std::string RunEndText(const RunEnd& end) {
  if (const auto* console = std::get_if<UnexpectedFailure>(&end)) return console->What;
  if (const auto* failed = std::get_if<Failed>(&end)) return RunEndText(failed->What, failed->Of);
  const Finished finished = AsFinished(end);
  return RunEndText(finished.What, finished.Of);
}

}  // namespace patcher
