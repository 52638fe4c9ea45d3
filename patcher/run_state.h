#pragma once
// Everything one run of the patcher knows, from start-up to its exit.

#include <array>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "patcher/screen.h"
#include "patcher/target.h"
#include "platform/file_stream.h"
#include "platform/process.h"

namespace patcher {

// One source of the patch: a line of the patch data file.
struct files {
  std::int64_t Offset = 0;  // relative to BaseOffset
  std::int64_t Size = 0;    // measured by the check pass
  std::string Name;         // as written in the (first) patch data file
  std::string Name2;        // the same line of the second patch data file
  std::string ShortName;    // short full path of Name: identifies the file
  std::string ShortName2;
  std::unique_ptr<platform::FileStream> Stream;   // source (or backup under test, copy target)
  std::unique_ptr<platform::FileStream> Stream2;  // second patch's source
  std::unique_ptr<platform::FileStream>
      BackupStream;  // read in a copy or restore, written in a commit
};

// Backup N of a source is its Name followed by BackupSuffix(N); -1 names the source itself.
std::string BackupSuffix(int number);
std::string BackupName(const files& entry, int number);
// The file in which a commit gathers the new backup N of a source before it replaces backup N.
std::string PendingBackupName(const files& entry, int number);

// The process services that target resolution uses; tests put a fake process list and memory
// in their place.
struct ProcessServices {
  std::function<std::optional<std::vector<platform::ProcessEntry>>()> ListProcesses;
  std::function<std::uint32_t()> CurrentProcessId;
  // The process's memory with the given access, or why it cannot be opened.
  std::function<platform::OpenedProcess(std::uint32_t id, std::uint32_t access)> OpenProcess;
};

// The real process list and process memory of this system.
ProcessServices PlatformProcessServices();

struct RunState {
  explicit RunState(platform::Console& console,
                    ProcessServices processes = PlatformProcessServices())
      : Out(console), Processes(std::move(processes)) {}

  Screen Out;
  ProcessServices Processes;
  // Where explanations for the user go (standard error): never part of the transcript.

  // Command line.
  std::string PatchArg;
  std::string OffsetArg;
  std::string TargetArg;
  std::string BatchRequest;  // empty: interactive
  std::string SecondPatchFile;
  bool ForcedMode = false;

  // Source table.
  std::vector<files> Sources;
  std::size_t SourceCount = 0;
  std::size_t SourceCapacity = 0;
  std::int64_t BaseOffset = 0;

  // Target descriptor.
  std::uint32_t TargetPid = 0;         // 0: a file target
  std::unique_ptr<Target> OpenTarget;  // the file or the process memory, open
  bool TargetWritable = false;

  // Backup numbers whose last commit did not complete (found at the start of the run).
  std::array<bool, 10> InterruptedCommit{};

  // Results of the check pass.
  std::array<bool, 10> BackupPresent{};
  int BackupCount = 0;
  std::int64_t ChangeBytes = 0;
  bool NoChanges = true;
  int TwoPatchState = 0;

  // The command and what it hands over.
  std::string Answer;
  int SelectedBackup = 0;
  bool RestoreRequested = false;

  bool Batch() const { return !BatchRequest.empty(); }
  // Where an entry's bytes lie in the target. The check pass has made sure the sum fits.
  std::int64_t TargetAddress(const files& entry) const { return BaseOffset + entry.Offset; }
  // The record, beside backup N of the first source, that a commit with backup N has begun
  // to write the target and has not completed.
  std::string InterruptedRecordName(int number) const {
    return BackupName(Sources.front(), number) + ".interrupted";
  }
  // The source entries in use.
  files* begin() { return Sources.data(); }
  files* end() { return Sources.data() + SourceCount; }
};

}  // namespace patcher
