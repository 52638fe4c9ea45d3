#include <exception>
#include <string>

#include "patcher/exits.h"
#include "patcher/steps.h"

namespace patcher {

namespace {

// One line on standard error naming a failure that no step expected; the transcript on standard
// output is left as it stands.
void ExplainUnexpectedFailure(platform::Console& console, std::string_view what) {
  Screen(console).Explain("unexpected failure" + std::string(what));
}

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
  } catch (const SilentAbort&) {
    // An error that has been reported on the screen: the run ends with 0.
  } catch (const std::exception& failure) {
    // The run-wide catch: an unexpected failure ends with 0 as an abort does, and is named.
    ExplainUnexpectedFailure(console, std::string(": ") + failure.what());
  } catch (...) {
    ExplainUnexpectedFailure(console, " of an unknown kind");
  }
  return 0;
}

int RunPatcher(platform::Console& console, const std::vector<std::string>& arguments) {
  return RunPatcher(console, arguments, PlatformProcessServices());
}

}  // namespace patcher
