#pragma once
// A lock that keeps other runs of the programs off a file for as long as the lock object lives.
// The system drops it when the process ends, however it ends (a kill included), so no lock ever
// outlives its run. It does not stand in the way of this process's own opens, reads and writes
// of the file, whatever their share modes; another lock on the same file, even one of this
// process, is refused.

#include <cstdint>
#include <memory>
#include <string>

#include "platform/files.h"
#include "platform/result.h"

namespace platform {

class FileLock {
 public:
  // Locks the regular file or block device under the name, without waiting. Fails with
  // resource_unavailable_try_again when another lock holds it, wrong_protocol_type for any other
  // kind of file, or the reason the file cannot be opened for reading (device_or_resource_busy:
  // another opener's share mode refuses reading).
  static Result<std::unique_ptr<FileLock>> Take(const std::string& name);
  ~FileLock();
  FileLock(const FileLock&) = delete;
  FileLock& operator=(const FileLock&) = delete;

  // The file that is locked, whatever has become of its name since.
  const FileId& Id() const { return id_; }

 private:
  FileLock(std::intptr_t handle, FileId id) : handle_(handle), id_(id) {}
  std::intptr_t handle_;  // the locked file's descriptor, or a mutex HANDLE
  FileId id_;
};

}  // namespace platform
