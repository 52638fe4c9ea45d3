/*
 * Carries an import from the patch file to a finished folder. The file is read whole and planned
 * in memory first, so a refused file leaves the disk untouched. The plan is then written to a
 * temporary folder beside the target, flushed, and renamed to the target's name as the last step
 * that can fail the import. Each step returns early with an outcome that holds the end, the file
 * concerned and the system's error.
 */
#include "formats/import_front.h"

#include <cstdint>
#include <limits>
#include <memory>
#include <new>

#include "formats/file_names.h"
#include "formats/import_plan.h"
#include "platform/file_stream.h"
#include "platform/files.h"
#include "platform/folders.h"
#include "platform/path.h"

namespace formats {
namespace {

// Bounds the search for a free temporary name, so leftover folders cannot make it run on without
// end.
constexpr int kTemporaryNames = 100;

// Fields that are not passed keep their defaults; Import adds the refusal or the plan's facts
// afterwards.
ImportOutcome Ended(ImportEnd end, std::string file = {}, std::error_code error = {}) {
  ImportOutcome outcome;
  outcome.End = end;
  outcome.File = std::move(file);
  outcome.Error = error;
  return outcome;
}

// The whole file, or why it cannot be had.
platform::Result<std::vector<std::uint8_t>> ReadWhole(const std::string& name) {
  auto stream =
      platform::FileStream::Open(name, platform::FileAccess::Read, platform::FileShare::DenyWrite,
                                 platform::FileDisposition::OpenExisting);
  if (!stream) return stream.Error();
  const platform::Result<std::int64_t> size = (*stream)->Size();
  if (!size) return size.Error();
  // Tested before the cast to size_t, which could cut a large size short in a 32-bit process. A
  // negative size becomes huge as unsigned and is refused too. Import tells this error as
  // kNoMemory.
  if (static_cast<std::uint64_t>(*size) > std::numeric_limits<std::size_t>::max() / 2) {
    return std::make_error_code(std::errc::not_enough_memory);
  }
  std::vector<std::uint8_t> bytes(static_cast<std::size_t>(*size));
  // An empty file skips the read and goes on as zero bytes, to be judged by PlanImport.
  if (!bytes.empty()) {
    if (auto read = (*stream)->ReadExact(bytes.data(), *size); !read) return read.Error();
  }
  return bytes;
}

// The folder's name without separators at its end ("out/" is "out").
std::string WithoutTrailingSeparators(std::string name) {
  while (name.size() > 1 && platform::IsDirectorySeparator(name.back())) name.pop_back();
  return name;
}

// Removes what an unfinished import wrote; it was never visible under the folder's name.
void RemoveTemporary(const std::string& temporary, const std::vector<std::string>& written) {
  // The files go first, since only an empty folder can be removed. Failures are ignored here: the
  // caller reports the error that stopped the import.
  for (const std::string& file : written) (void)platform::RemoveFile(file);
  (void)platform::RemoveEmptyFolder(temporary);
}

// For "out" it tries out.importing, then out.importing2 up to out.importing100. The name shares
// the target's parent, so the later rename stays within one folder.
platform::Result<std::string> MakeTemporaryFolder(const std::string& folder) {
  std::error_code error;
  for (int number = 1; number <= kTemporaryNames; ++number) {
    const std::string name = folder + ".importing" + (number == 1 ? "" : std::to_string(number));
    const platform::Result<void> made = platform::CreateFolder(name);
    if (made) return name;
    error = made.Error();
    // Only a taken name is worth another number; a different error ends the search and is returned
    // with the name that met it.
    if (error != std::errc::file_exists) return {error, name};
  }
  return {error, folder + ".importing"};
}

platform::Result<void> WriteFile(const std::string& name, const std::vector<std::uint8_t>& bytes) {
  auto stream = platform::FileStream::Open(name, platform::FileAccess::ReadWrite,
                                           platform::FileShare::Exclusive,
                                           platform::FileDisposition::CreateAlways);
  if (!stream) return stream.Error();
  if (!bytes.empty()) {
    if (auto wrote = (*stream)->WriteExact(bytes.data(), static_cast<std::int64_t>(bytes.size()));
        !wrote) {
      return wrote;
    }
  }
  // The bytes must reach the device before the rename, or a crash could leave the final folder
  // with incomplete files.
  return (*stream)->FlushToDisk();
}

// Writes the plan's files into a temporary folder, then gives it the folder's name.
ImportOutcome WriteFolder(const ImportPlan& plan, const std::string& folder, bool replaceEmpty) {
  // The plan's names are bare by construction; a name that is not never reaches the system.
  for (const PlannedFile& file : plan.Files) {
    // All names are checked before the temporary folder is made, so a bad one leaves nothing to
    // clean up.
    if (!IsSafeFileName(file.Name)) {
      return Ended(ImportEnd::kCannotWrite, file.Name,
                   std::make_error_code(std::errc::invalid_argument));
    }
  }
  const platform::Result<std::string> temporary = MakeTemporaryFolder(folder);
  if (!temporary) return Ended(ImportEnd::kCannotWrite, temporary.Context(), temporary.Error());
  std::vector<std::string> written;
  // Every failure after the temporary folder exists must go through here, so that the folder and
  // its files are removed.
  const auto fail = [&](const std::string& file, std::error_code error) {
    RemoveTemporary(*temporary, written);
    return Ended(ImportEnd::kCannotWrite, file, error);
  };
  for (const PlannedFile& file : plan.Files) {
    const std::string path = platform::JoinPath(*temporary, file.Name);
    const platform::Result<void> wrote = WriteFile(path, file.Bytes);
    // Recorded before the result is looked at, so a file that was created but only partly written
    // is removed as well.
    written.push_back(path);
    if (!wrote) return fail(path, wrote.Error());
  }
  // One path is enough, since all the files lie in the same folder. front() needs a plan with at
  // least one file; PlanImport always puts patch.txt first.
  if (auto flushed = platform::FlushDirectoryOf(written.front()); !flushed) {
    return fail(*temporary, flushed.Error());
  }
  // The user's empty folder goes only once everything is written and flushed, which keeps the time
  // without it short.
  if (replaceEmpty) {
    if (auto removed = platform::RemoveEmptyFolder(folder); !removed) {
      return fail(folder, removed.Error());
    }
  }
  if (auto renamed = platform::RenameFolder(*temporary, folder); !renamed) {
    // Puts an empty folder back in place of the one removed above, so a failed rename still leaves
    // the target as it was found.
    if (replaceEmpty) (void)platform::CreateFolder(folder);
    return fail(folder, renamed.Error());
  }
  // The files are in place under the folder's name; a crash before its parent's entry reaches
  // the device can only take the whole folder back.
  (void)platform::FlushDirectoryOf(folder);
  ImportOutcome outcome = Ended(ImportEnd::kImported, folder);
  for (const PlannedFile& file : plan.Files) outcome.Written.push_back(file.Name);
  return outcome;
}

ImportOutcome Import(const std::string& patchFile, const std::string& folderName) {
  const platform::Result<std::vector<std::uint8_t>> bytes = ReadWhole(patchFile);
  if (!bytes) {
    // Running out of memory has its own end, whether it shows as this error code or as bad_alloc,
    // caught in ImportPatchFolder.
    return Ended(bytes.Error() == std::errc::not_enough_memory ? ImportEnd::kNoMemory
                                                               : ImportEnd::kUnreadable,
                 patchFile, bytes.Error());
  }
  FormatResult<ImportPlan> plan = PlanImport(*bytes);
  if (!plan) {
    ImportOutcome outcome = Ended(ImportEnd::kRefused, patchFile);
    outcome.Refusal = plan.Error();
    return outcome;
  }
  // The temporary name is made by appending to this one: "out/" would give out/.importing, inside
  // the target instead of beside it.
  const std::string folder = WithoutTrailingSeparators(folderName);
  const platform::FileType type = platform::TypeOf(folder);
  bool replaceEmpty = false;
  // An existing folder is accepted only when empty, a missing one is made by the rename, and
  // anything else under that name is left alone.
  if (type == platform::FileType::Directory) {
    const platform::Result<bool> empty = platform::FolderIsEmpty(folder);
    if (!empty) return Ended(ImportEnd::kCannotWrite, folder, empty.Error());
    if (!*empty) return Ended(ImportEnd::kFolderNotEmpty, folder);
    replaceEmpty = true;
  } else if (type != platform::FileType::Missing) {
    return Ended(ImportEnd::kNoFolder, folder);
  }
  ImportOutcome outcome = WriteFolder(*plan, folder, replaceEmpty);
  // Copied whether or not the writing succeeded; End must be kImported before these facts describe
  // a folder on disk.
  outcome.Kind = plan->Kind;
  outcome.Description = plan->Description;
  outcome.Sources = plan->Sources;
  outcome.WithBackups = plan->WithBackups;
  outcome.DroppedBlockCheck = plan->DroppedBlockCheck;
  return outcome;
}

}  // namespace

// Turns bad_alloc from reading, planning or writing into an outcome; other exceptions pass through
// to the caller.
ImportOutcome ImportPatchFolder(const std::string& patchFile, const std::string& folder) {
  try {
    return Import(patchFile, folder);
  } catch (const std::bad_alloc&) {
    return Ended(ImportEnd::kNoMemory, patchFile);
  }
}

}  // namespace formats
