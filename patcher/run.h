#pragma once
// The whole patcher run, and what every step of it may use: the screen, the process services, the
// pauses, the command line and the run's locks. The values that steps produce (the patch plan,
// the target, the check results, the command) are handed from step to step instead.

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "patcher/files/open.h"
#include "patcher/files/patch_plan.h"
#include "patcher/files/target.h"
#include "patcher/screen.h"
#include "platform/console.h"
#include "platform/process.h"
#include "platform/system.h"

namespace patcher {

// The command line as the start-up reads it: what to patch, where, and how to answer. Read once,
// before the run begins; no step changes it.
struct RunOptions {
  std::string PatchArg = {};  // the (first) patch data file, without the forced mode's asterisks
  std::string OffsetArg = {};
  std::string TargetArg = {};        // as given; the resolved target keeps its own, cleaned name
  std::string BatchRequest = {};     // empty: interactive
  std::string SecondPatchFile = {};  // empty: one patch
  bool ForcedMode = false;
  bool TwoPatchForm = false;  // "first*second", also where a name is empty (and not found)
  bool DryRun = false;        // --dry-run: checks and shows the changes, writes nothing
  bool Disc = false;          // --disc: the target is a CD image, its offsets the disc's data
  // The long options with values, each holding what followed it; empty where not given.
  std::vector<std::string> Export = {};       // --export FILE
  std::vector<std::string> From = {};         // --from N
  std::vector<std::string> Description = {};  // --description TEXT
  std::vector<std::string> Import = {};       // --import FILE DIR
  std::string IncompleteOption = {};          // one that lacks its values

  bool Batch() const { return !BatchRequest.empty(); }
  bool TwoPatches() const { return !SecondPatchFile.empty(); }
  bool Exports() const { return !Export.empty(); }
};

// The process services that target resolution uses; tests put a fake process list and memory
// in their place.
struct ProcessServices {
  std::function<platform::ProcessList()> ListProcesses;
  std::function<std::uint32_t()> CurrentProcessId;
  // The process's memory with the given access, or why it cannot be opened.
  std::function<platform::OpenedProcess(std::uint32_t id, std::uint32_t access)> OpenProcess;
};

// The real process list and process memory of this system.
ProcessServices PlatformProcessServices();

// Waits the given time; tests record the pauses instead of waiting.
using Pauser = std::function<void(int milliseconds)>;

struct RunContext {
  explicit RunContext(platform::Console& console, RunOptions options = {},
                      ProcessServices processes = PlatformProcessServices())
      : Out(console), Processes(std::move(processes)), Options(std::move(options)) {}

  Screen Out;
  ProcessServices Processes;
  Pauser Pause = platform::PauseMilliseconds;  // every pause of the run goes through it

  const RunOptions Options;  // as the command line gave them, for the whole run
  RunLocks Locks;            // the files this run keeps other runs off

  bool Batch() const { return Options.Batch(); }
};

// What every step after the target's resolution works on: the run, the patch and the target.
// Steps take it whole instead of three references that always travel together.
struct PatchJob {
  RunContext& Run;
  const PatchPlan& Plan;
  ResolvedTarget& Target;
};

// Where a step tells what it decides and does: one std::variant of events for each step, worded
// beside the step by a visit with a case for every event, or kept by a test's recorder.
template <typename Event>
using Tell = std::function<void(const Event&)>;

// The cases of a visit, one callable for each event: an event without a case does not compile.
template <typename... Case>
struct Cases : Case... {
  using Case::operator()...;
};
template <typename... Case>
Cases(Case...) -> Cases<Case...>;

// Runs the steps in order and returns the exit code; the one place where a run ends. A process
// target is looked for and opened through `processes`.
int RunPatcher(platform::Console& console, const std::vector<std::string>& arguments,
               const ProcessServices& processes);
// The same on this system's processes.
int RunPatcher(platform::Console& console, const std::vector<std::string>& arguments);

// "--help", "-h", "/?" and "--version" as the only argument, and the explanation of a command
// line that is too short.
// Prints the usage text or the version when one of them is the only argument; whether it did
// (the run then ends with exit code 0).
bool AnswerInformationRequest(Screen& out, const std::vector<std::string>& arguments);
// Explains on standard error a command line of fewer than three arguments: a short usage and
// where the whole text is.
void ExplainShortCommandLine(Screen& out, const std::vector<std::string>& arguments);

}  // namespace patcher
