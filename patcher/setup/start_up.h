#pragma once
// The beginning of every run: the banner, the header lines, the patch data files and the base
// offset; ends after the "Target: " line.

#include <cstddef>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "patcher/files/open.h"
#include "patcher/files/patch_plan.h"
#include "patcher/outcomes.h"
#include "patcher/run.h"
#include "patcher/screen.h"

namespace patcher {

// The long options of a run, taken wherever they stand on the command line. A flag takes no value
// and is set where it stands; the others take the `Count` arguments after them (the first may
// also follow the name as "--name=VALUE").
struct LongOption {
  std::string_view Name;
  bool RunOptions::*Flag = nullptr;                        // a flag's
  std::vector<std::string> RunOptions::*Values = nullptr;  // an option's with values
  std::size_t Count = 0;
};
inline constexpr LongOption kLongOptions[] = {
    {.Name = "--dry-run", .Flag = &RunOptions::DryRun},
    {.Name = "--disc", .Flag = &RunOptions::Disc},
    {.Name = "--export", .Values = &RunOptions::Export, .Count = 1},
    {.Name = "--from", .Values = &RunOptions::From, .Count = 1},
    {.Name = "--description", .Values = &RunOptions::Description, .Count = 1},
    {.Name = "--import", .Values = &RunOptions::Import, .Count = 2},
};

// The arguments without the long options, in their order (the ones that count by place); each
// long option sets its flag or its values in `options`; one that the command line ends before
// all its values is named in `IncompleteOption`.
std::vector<std::string> TakeLongOptions(const std::vector<std::string>& arguments,
                                         RunOptions& options);
// The same arguments, the long options left out.
std::vector<std::string> PositionalArguments(const std::vector<std::string>& arguments);

// The options that the command line gives (at least three arguments besides the long options):
// the long options, and the patch argument split into its mode and files.
RunOptions ReadRunOptions(const std::vector<std::string>& arguments);

// What the start-up tells: the lines at the top of the transcript, and a patch data file that
// cannot be opened. Its explanations go to standard error where they happen.
namespace start {
struct Banner {};
struct BatchLine {
  std::string Request;
};
// "Patch: ", "Offset: ", ... and the value between double quotes.
struct HeaderLine {
  std::string_view Label;
  std::string Value;
};
}  // namespace start

using StartUpEvent = std::variant<start::Banner, start::BatchLine, start::HeaderLine, UnopenedFile>;

// Tells the start of the transcript and reads the patch data files into the plan.
Step<PatchPlan> StartUp(RunContext& run, const Tell<StartUpEvent>& tell);

// The start of the transcript in words: the banner, the batch request and the header lines, and
// why a patch data file cannot be opened.
class StartUpTranscript {
 public:
  explicit StartUpTranscript(Screen& out) : out_(&out) {}

  void operator()(const StartUpEvent& event) const;

 private:
  Screen* out_;
};

// Locks every source of the plan (first and second patch) that this run does not hold yet; also
// the file that a rename has put under a source's name since. Ends the run with
// "can`t open source file: ..." when another run holds one.
Ending LockSources(RunContext& run, const PatchPlan& plan);
// Before renames put new files under the sources' names: locks their pending files, so that each
// is locked from its rename on. LockReplacedSources after the renames locks what this could not.
void LockSourcesAhead(RunContext& run, const PatchPlan& plan);
// After this run has put new files under its sources' names: locks them, then lets go of the
// files they replaced.
Ending LockReplacedSources(RunContext& run, const PatchPlan& plan);
// Locks a file target; ends the run with "can`t open target file: ..." when another run holds it.
Ending LockTargetFile(RunContext& run, const std::string& name);

}  // namespace patcher
