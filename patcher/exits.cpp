#include "patcher/exits.h"

namespace patcher {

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

void Fail(RunContext& run, std::string_view message) {
  Screen& out = run.Out;
  out.NewLines(3);
  out.Paint(LightRed, "Error: ");
  out.Paint(LightMagenta, message);
  out.NewLines(1);
  out.EndLine();
  if (run.Batch()) {
    out.Paint(LightCyan, "[auto exit]");
    out.EndLine();
  } else {
    out.Paint(Yellow, "(press ENTER to exit)");
    out.EndLine();
    out.ReadLine();
  }
  throw SilentAbort{};
}

void Finish(RunContext& run, std::string_view message, int exitCode, bool wait) {
  Screen& out = run.Out;
  out.NewLines(1);
  out.Paint(Yellow, message);
  out.NewLines(1);
  out.EndLine();
  if (wait) {
    if (run.Batch()) {
      out.Paint(LightCyan, "[auto exit]");
      out.EndLine();
    } else {
      out.ReadLine();
    }
  }
  throw RunFinished{exitCode};
}

}  // namespace patcher
