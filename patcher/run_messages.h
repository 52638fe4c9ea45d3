#pragma once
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

#include <initializer_list>
#include <string>
#include <string_view>
#include <vector>

namespace patcher {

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

}  // namespace patcher
