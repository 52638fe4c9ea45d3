#include "patcher/exits.h"
#include "patcher/steps.h"

namespace patcher {

namespace {

[[noreturn]] void MainLoop(RunState& state) {
  for (;;) {
    CheckSources(state);
    if (!state.SecondPatchFile.empty()) SelectPatch(state);
    if (RunCommandPrompt(state) == PromptOutcome::kCarryOut) CarryOutCommand(state);
  }
}

}  // namespace

int RunPatcher(platform::Console& console, const std::vector<std::string>& arguments,
               const ProcessServices& processes) {
  try {
    RunState state(console, processes);
    StartUp(state, arguments);
    ResolveTarget(state);
    FindInterruptedCommits(state);
    MainLoop(state);
  } catch (const RunFinished& finished) {
    return finished.ExitCode;
  } catch (...) {
    // The run-wide catch: every abort and unexpected failure ends silently with 0.
  }
  return 0;
}

int RunPatcher(platform::Console& console, const std::vector<std::string>& arguments) {
  return RunPatcher(console, arguments, PlatformProcessServices());
}

}  // namespace patcher
