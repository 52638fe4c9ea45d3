#pragma once
// How a run ends, as a value: each step returns what it produced or the end of the run, and
// RunPatcher alone draws the final block and returns the exit code.

#include <initializer_list>
#include <optional>
#include <string>
#include <string_view>
#include <system_error>
#include <utility>
#include <variant>
#include <vector>

#include "platform/result.h"

namespace patcher {

class Screen;
struct RunContext;

// The words of the patcher's transcript that a step decides and the run's top says: every way a
// run ends, and the questions and warnings that carry misspellings. A step returns an Outcome and
// the names and numbers it concerns; RunEndText puts them into the outcome's text.
//
// These texts are the program's established output, which users and scripts match letter by
// letter. Some are misspelled, and stay so on purpose: "procced" (three questions), "Succefully"
// (two copy messages), "procees" (the process that cannot be read), "overlaping" (two sources
// that share bytes), "pathing" (a target that cannot be written), "No changes made, exiting:"
// with its colon, "target file not found" without one, and the grave accents of "can`t" and
// "There`s". Do not correct them: a corrected text breaks every script that waits for it.
enum class Outcome {
  // The run is done.
  kPatchingDone,
  kRebuildingDone,
  kRestoringDone,
  kNothingToChange,
  kNothingToDo,
  kBackupsDeleted,
  kTargetEqualToBackup,      // {0}: the backup number
  kTargetDifferentToBackup,  // {0}: the backup number
  kNoChangesMade,
  kCopied,
  kCancelled,
  kDryRunDone,
  // The run stopped on an error.
  kUnfinishedCommandLine,
  kNoInput,
  kWrongBatchInput,
  kBackupNotFoundInBatch,  // {0}: the backup number
  kNoBackupsToDeleteInBatch,
  kPatchDataFileNotFound,
  kNamedPatchDataFileNotFound,  // {0}: the name
  kCannotOpenPatchDataFile,
  kCannotOpenPatch1DataFile,
  kCannotOpenPatch2DataFile,
  kWrongInteger,        // {0}: the text
  kWrongDefinition,     // {0}: the line
  kSourceFileNotFound,  // {0}: the path
  kDuplicatedFileName,  // {0}: the path
  kPatchesAreDifferent,
  kPatchSizesDiffer,  // {0}, {1}: the names; {2}, {3}: their sizes
  kNoSourceFiles,
  kTargetFileNotFound,  // {0}: the name
  kTargetIsASource,     // {0}: the source
  kTargetIsThisProgram,
  kTargetIsThisProcess,
  kCannotOpenTargetFile,     // {0}: the name
  kTargetSmallerThanOffset,  // {0}: the target's size
  kCannotListProcesses,
  kProcessNotFound,        // {0}: the name
  kCannotAccessProcess,    // {0}: the name; {1}: the process id
  kCannotOpenSource,       // {0}: the name
  kCannotWriteSource,      // {0}: the name
  kCannotReadBackup,       // {0}: the name
  kCannotWriteBackup,      // {0}: the name
  kBackupIsAFileOfTheRun,  // {0}: the file's role; {1}: the name
  kWrongSizeOrOffset,      // {0}: the size; {1}: the offset; {2}: the source
  kSourcesOverlap,         // {0} {1} {2}: a source's name, offset, size; {3} {4} {5}: the other's
  kSourceCheckFailed,      // {0}: "offset path"
  kNoPatchChosen,
  kPatchingFailed,
  kRebuildingFailed,
  kRestoringFailed,
  kTestingFailed,
  kCopyingFailed,
  kCopyCannotHandle,      // {0}: the origin; {1}: the destination's number
  kNotAllBackupsDeleted,  // the last
};

// What an outcome's text says about the names and numbers it concerns, in the order of its {N}.
using Details = std::vector<std::string>;

// The outcome's text with its details in place.
std::string RunEndText(Outcome outcome, const Details& details = {});

// Whether a finished run waits for ENTER, and its exit code (1 after a completed commit).
bool WaitsAfter(Outcome outcome);
int ExitCodeOf(Outcome outcome);

// Questions and warnings before a change (see above for their spelling).
inline constexpr std::string_view kReallyRemoveAllBackups =
    "really remove all backup files? Press ENTER to procced...";
inline constexpr std::string_view kCopyReplacesSources =
    "this will replace current patch data files! Press ENTER to procced...";
inline constexpr std::string_view kRebuildDestroysSources =
    "this will destroy current patch data files! Press ENTER to procced...";
inline constexpr std::string_view kTargetNotWritable = " pathing this target is impossible!";
inline constexpr std::string_view kCopiedGoingOn = "Succefully copied; ";

// The run is done, as the outcome says; its words, exit code and wait are the outcome's.
struct Finished {
  Outcome What;
  Details Of = {};  // the names and numbers that its words name
};

// The run stopped on an error: the outcome for the error block, and the reason for standard
// error where the failure had one that was not explained yet.
struct Failed {
  Outcome What;
  Details Of = {};
  std::string Reason = {};
};

// The user declined a change: nothing has been changed.
struct Cancelled {};

// A failure that no step expects: the console's (standard output took no more text, or standard
// input could not be read: nobody sees a question or the final block, so the run stops before it
// changes anything more), or a file's that broke off a read or whose size cannot be read.
// Standard error names it, there is no final block, and the run ends with 0 as an abort does.
struct UnexpectedFailure {
  std::string What;  // "write to standard output: Broken pipe", ...
};

using RunEnd = std::variant<Finished, Failed, Cancelled, UnexpectedFailure>;

// What a step that produces nothing returns: empty while the run goes on, or how it ends.
class [[nodiscard]] Ending {
 public:
  Ending() = default;
  Ending(Finished end) : end_(std::move(end)) {}
  Ending(Failed end) : end_(std::move(end)) {}
  Ending(Cancelled end) : end_(end) {}
  Ending(UnexpectedFailure end) : end_(std::move(end)) {}
  Ending(RunEnd end) : end_(std::move(end)) {}

  // Whether the run ends here.
  explicit operator bool() const { return end_.has_value(); }
  const RunEnd& End() const { return *end_; }

 private:
  std::optional<RunEnd> end_;
};

// What a step returns: its value for the next step, or how the run ends.
template <typename T>
class [[nodiscard]] Step {
 public:
  Step(T value) : value_(std::in_place_index<0>, std::move(value)) {}
  Step(Finished end) : value_(std::in_place_index<1>, std::move(end)) {}
  Step(Failed end) : value_(std::in_place_index<1>, std::move(end)) {}
  Step(Cancelled end) : value_(std::in_place_index<1>, end) {}
  Step(UnexpectedFailure end) : value_(std::in_place_index<1>, std::move(end)) {}
  Step(RunEnd end) : value_(std::in_place_index<1>, std::move(end)) {}
  // An ending that ends the run (never an empty one).
  Step(Ending ending) : value_(std::in_place_index<1>, ending.End()) {}

  bool Ended() const { return value_.index() == 1; }
  // The end of the run, for the caller to return.
  const RunEnd& End() const { return std::get<1>(value_); }
  T& operator*() { return std::get<0>(value_); }
  const T& operator*() const { return std::get<0>(value_); }
  T* operator->() { return &std::get<0>(value_); }

 private:
  std::variant<T, RunEnd> value_;
};

// The end of a run whose standard output took no more text; empty while it takes text.
Ending EndIfOutputLost(const Screen& out);
// The end of a run whose standard input could not be read.
UnexpectedFailure InputFailed(std::error_code error);

// Draws the final block of `end` (the error block, the last message, the wait for ENTER) and
// returns the run's exit code.
int DrawRunEnd(RunContext& run, const RunEnd& end);

// The words of the final block of `end`.
std::string RunEndText(const RunEnd& end);

}  // namespace patcher
