#include "patcher/run_end.h"

#include <new>

namespace patcher {

namespace {

// "[auto exit]" for a batch run, which never waits; otherwise the wait for ENTER.
void AutoExitOrWait(RunContext& run) {
  Screen& out = run.Out;
  if (run.Batch()) {
    out.Paint(LightCyan, "[auto exit]");
    out.EndLine();
  } else {
    out.ReadLine();
  }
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
  AutoExitOrWait(run);
  return 0;  // an error that has been reported ends the run with 0
}

int DrawFinished(RunContext& run, const Finished& finished) {
  Screen& out = run.Out;
  out.NewLines(1);
  out.Paint(Yellow, RunEndText(finished.What, finished.Of));
  out.NewLines(1);
  out.EndLine();
  if (WaitsAfter(finished.What)) AutoExitOrWait(run);
  return ExitCodeOf(finished.What);
}

// A cancelled run ends as a finished one whose words say that nothing changed.
Finished AsFinished(const RunEnd& end) {
  if (const auto* finished = std::get_if<Finished>(&end)) return *finished;
  return Finished{Outcome::kCancelled};
}

}  // namespace

int DrawRunEnd(RunContext& run, const RunEnd& end) {
  if (const auto* failed = std::get_if<Failed>(&end)) return DrawFailed(run, *failed);
  return DrawFinished(run, AsFinished(end));
}

std::string RunEndText(const RunEnd& end) {
  if (const auto* failed = std::get_if<Failed>(&end)) return RunEndText(failed->What, failed->Of);
  const Finished finished = AsFinished(end);
  return RunEndText(finished.What, finished.Of);
}

void Must(platform::Result<void> done) {
  if (!done) throw std::system_error(done.Error());
}

std::string FailureReason(const std::exception& failure) {
  if (dynamic_cast<const std::bad_alloc*>(&failure)) return "not enough memory";
  const auto* system = dynamic_cast<const std::system_error*>(&failure);
  if (system && system->code() == std::errc::device_or_resource_busy) {
    return std::string(failure.what()) + " (in use by another program)";
  }
  return failure.what();
}

}  // namespace patcher
