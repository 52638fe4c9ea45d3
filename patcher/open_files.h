#pragma once
// Every file that the patcher opens, one way for each purpose (with the access and the share mode
// that the purpose needs), and the one place where a failed open becomes the run's message.

#include <memory>
#include <string>
#include <string_view>
#include <system_error>

#include "patcher/run_end.h"
#include "platform/file_stream.h"
#include "platform/result.h"
#include "platform/text_file.h"

namespace patcher {

using OpenedStream = platform::Result<std::unique_ptr<platform::FileStream>>;

// A source, read by the check pass while others may not change it.
OpenedStream OpenSourceToCompare(const std::string& name);
// A source, overwritten with the target's bytes by a rebuild or a copy into the sources.
OpenedStream OpenSourceToRebuild(const std::string& name);
// A backup that a restore puts back; others may not change it meanwhile.
OpenedStream OpenBackupToRestore(const std::string& name);
// A backup read to be compared or copied, or to put back what a failed commit wrote.
OpenedStream OpenBackupToRead(const std::string& name);
// An existing or new backup, had alone for writing: the proof that a commit or a copy may
// replace it (a file that this creates stays, empty).
OpenedStream OpenBackupToReplace(const std::string& name);
// An existing backup that a copy writes into; others may read it, not write it.
OpenedStream OpenCopyDestination(const std::string& name);
// A file that a commit writes anew (a pending backup, the interrupted-commit record), emptied
// and had alone.
OpenedStream CreateCommitFile(const std::string& name);
// A file target: read only, or read and written while others may not write it.
OpenedStream OpenTargetToRead(const std::string& name);
OpenedStream OpenTargetToWrite(const std::string& name);
// A patch data file, read line by line while others may not change it.
platform::Result<std::unique_ptr<platform::TextFileReader>> OpenPatchData(const std::string& name);

// A failed open inside an operation, with `name` as the failure's context: FailureReason names
// the file that could not be opened.
OpenedStream NamedOnFailure(OpenedStream opened, const std::string& name);

// What a failure inside an operation was, for standard error: the system's reason (exhausted
// memory in its own words), after the file that could not be opened where the failure was an
// open (`unopened`).
std::string FailureReason(std::error_code error, const std::string& unopened = {});
template <typename T>
std::string FailureReason(const platform::Result<T>& failed) {
  return FailureReason(failed.Error(), failed.Context());
}

// A failure inside an operation as a report hears it: the system's error and, where it was an
// open, the file that could not be opened. A front words it with FailureReason.
struct FailureCause {
  std::error_code Error;
  std::string Unopened;
  friend bool operator==(const FailureCause&, const FailureCause&) = default;
};
template <typename T>
FailureCause CauseOf(const platform::Result<T>& failed) {
  return {failed.Error(), failed.Context()};
}
inline std::string FailureReason(const FailureCause& cause) {
  return FailureReason(cause.Error, cause.Unopened);
}

// What a file of a purpose must be, for the explanation of a refused one: "a source" must be
// "a regular file".
struct FileRole {
  std::string_view Role;
  std::string_view Wanted;
  bool BlockDevice = false;  // whether a block device is one
};
inline constexpr FileRole kSourceRole{"a source", "a regular file"};
inline constexpr FileRole kBackupRole{"a backup", "a regular file"};
inline constexpr FileRole kPatchDataRole{"a patch data file", "a regular file"};
inline constexpr FileRole kTargetRole{"a file target", "a regular file or a block device", true};

// Explains on standard error why `name` could not be opened: what it is instead of what its
// role wants, or the system's reason. The transcripts of the reports below say it with this.
void ExplainOpenFailure(Screen& out, const std::string& name, std::error_code error,
                        const FileRole& role);

// Where a step that opens one of the run's files tells that it cannot; open_transcript.h (or the
// step's own transcript) explains why.
class OpenReport {
 public:
  virtual ~OpenReport() = default;
  virtual void CannotOpen(const std::string& name, std::error_code reason,
                          const FileRole& role) = 0;
};

}  // namespace patcher
