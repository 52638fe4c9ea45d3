#include "patcher/open_files.h"

#include <utility>

#include "patcher/input_files.h"
#include "platform/files.h"

namespace patcher {

namespace {

using platform::FileAccess;
using platform::FileDisposition;
using platform::FileKinds;
using platform::FileShare;
using platform::FileStream;

// Whether the name denotes a kind of file that the role takes (a missing file is no other kind).
bool KindFits(platform::FileType type, const FileRole& role) {
  using platform::FileType;
  return type == FileType::Regular || type == FileType::Missing ||
         (type == FileType::BlockDevice && role.BlockDevice);
}

std::string CannotOpen(const std::string& name) {
  std::string text(1, '"');  // appended piece by piece: GCC 12 warns wrongly of "\"" + string
  text += PrintableName(name);
  text += "\" cannot be opened";
  return text;
}

// The system's words for a failure inside an operation.
std::string SystemReason(std::error_code error) {
  if (error == std::errc::device_or_resource_busy) {
    return error.message() + " (in use by another program)";
  }
  return error.message();
}

}  // namespace

OpenedStream OpenSourceToCompare(const std::string& name) {
  return FileStream::Open(name, FileAccess::Read, FileShare::DenyWrite,
                          FileDisposition::OpenExisting);
}

OpenedStream OpenSourceToRebuild(const std::string& name) {
  return FileStream::Open(name, FileAccess::ReadWrite, FileShare::DenyNone,
                          FileDisposition::OpenExisting);
}

OpenedStream OpenBackupToRestore(const std::string& name) {
  return FileStream::Open(name, FileAccess::Read, FileShare::DenyWrite,
                          FileDisposition::OpenExisting);
}

OpenedStream OpenBackupToRead(const std::string& name) {
  return FileStream::Open(name, FileAccess::Read, FileShare::DenyNone,
                          FileDisposition::OpenExisting);
}

OpenedStream OpenBackupToReplace(const std::string& name) {
  return FileStream::Open(name, FileAccess::ReadWrite, FileShare::Exclusive,
                          FileDisposition::OpenAlways);
}

OpenedStream OpenCopyDestination(const std::string& name) {
  return FileStream::Open(name, FileAccess::ReadWrite, FileShare::DenyWrite,
                          FileDisposition::OpenExisting);
}

OpenedStream CreateCommitFile(const std::string& name) {
  return FileStream::Open(name, FileAccess::ReadWrite, FileShare::Exclusive,
                          FileDisposition::CreateAlways);
}

OpenedStream OpenTargetToRead(const std::string& name) {
  return FileStream::Open(name, FileAccess::Read, FileShare::DenyNone,
                          FileDisposition::OpenExisting, FileKinds::RegularOrBlockDevice);
}

OpenedStream OpenTargetToWrite(const std::string& name) {
  return FileStream::Open(name, FileAccess::ReadWrite, FileShare::DenyWrite,
                          FileDisposition::OpenExisting, FileKinds::RegularOrBlockDevice);
}

platform::Result<std::unique_ptr<platform::TextFileReader>> OpenPatchData(const std::string& name) {
  return platform::TextFileReader::Open(name);
}

OpenedStream NamedOnFailure(OpenedStream opened, const std::string& name) {
  if (!opened) return {opened.Error(), name};
  return opened;
}

std::string FailureReason(std::error_code error, const std::string& unopened) {
  if (!unopened.empty()) return CannotOpen(unopened) + ": " + SystemReason(error);
  // A memory block of the operation's own that could not be had.
  if (error == std::errc::not_enough_memory) return "not enough memory";
  return SystemReason(error);
}

void ExplainOpenFailure(Screen& out, const std::string& name, std::error_code error,
                        const FileRole& role) {
  const platform::FileType type = platform::TypeOf(name);
  if (!KindFits(type, role)) {
    ExplainWrongType(out, name, type, role.Role, role.Wanted);
  } else {
    out.Explain(CannotOpen(name) + ": " + ErrorWords(error));
  }
}

}  // namespace patcher
