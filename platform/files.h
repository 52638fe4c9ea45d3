#pragma once
// File-system queries by name.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <system_error>

#include "platform/result.h"

namespace platform {

// What a name denotes, as far as the programs care. Asking never opens the file for reading or
// writing, so it cannot block on a FIFO or a device.
enum class FileType {
  Missing,  // nothing under the name, or it cannot be reached
  Regular,
  Directory,
  BlockDevice,      // a disk or partition (Windows: a raw device name such as \\.\PhysicalDrive0)
  CharacterDevice,  // a terminal, /dev/urandom, NUL or CON
  Fifo,             // a named pipe
  Socket,
  Other,
};

// Identifies a file whatever name it is reached by: hard links share it.
struct FileId {
  std::uint64_t Device = 0;  // device number; the volume serial number on Windows
  std::uint64_t Index = 0;   // inode number; the file index on Windows
  friend bool operator==(const FileId&, const FileId&) = default;
};

// What every change of a file's bytes alters, read without opening the file: its identity (a new
// file under the name has another), its size, and the times of its last data change and of its
// last status change. Two equal tokens of one name taken at two moments mean that no write reached
// the file in between, as far as the times tell: they are as fine as the file system keeps them
// (ext4, XFS, NTFS: 100 ns or finer; FAT: 2 s), and a writer through an already dirty shared
// mapping may leave them unchanged. The times count nanoseconds since 1970-01-01 UTC.
struct FileChangeToken {
  FileId Id;
  std::int64_t Size = 0;
  std::int64_t ModifiedNs = 0;  // st_mtim; the last write time on Windows
  std::int64_t ChangedNs = 0;   // st_ctim, which no program can set; 0 on Windows (not kept)
  friend bool operator==(const FileChangeToken&, const FileChangeToken&) = default;
};

// True for an existing file that is not a directory (devices count as files).
bool FileExists(const std::string& name);
// The name made absolute against the current directory, or why it cannot be.
// POSIX: the canonical path of an existing file (symbolic links, "." and ".." resolved).
Result<std::string> FullPath(const std::string& name);
// The short (8.3) form of a full path where the file system has one, or why it cannot be had.
// POSIX: the canonical path (symbolic links, "." and ".." resolved).
Result<std::string> ShortPath(const std::string& fullPath);
// The long form of a full path: every component with its own long name, or why it cannot be.
// POSIX: the canonical path (symbolic links, "." and ".." resolved).
Result<std::string> LongPath(const std::string& fullPath);
// The file name of the running executable, or why the system cannot give it.
Result<std::string> ModuleFileName();
// Deletes a file (never a directory), or says why it could not.
Result<void> RemoveFile(const std::string& name);
// Gives the file `from` the name `to` in one step, replacing a file of that name; the new name
// is on the device when this returns (with FlushDirectoryOf on POSIX).
Result<void> RenameOver(const std::string& from, const std::string& to);
// Pushes the directory entries of the folder that holds `name` down to the device, so that
// renames and removals in it survive a crash. Nothing to do where the rename itself writes
// through (Windows).
Result<void> FlushDirectoryOf(const std::string& name);

// The type of what the name denotes (symbolic links followed).
FileType TypeOf(const std::string& name);
// False for a name that this system's file names cannot hold: on POSIX one with a NUL byte, on
// Windows also control characters and < > " | ? * anywhere, and ':' other than after a drive
// letter. Such a name would be cut or reinterpreted, so it would reach another file.
bool IsUsableFileName(std::string_view name);
// The device and index of the file under a name (symbolic links followed), or why there is none:
// no_such_file_or_directory, permission_denied, ...
Result<FileId> IdOf(const std::string& name);
// The change token of the file under a name (symbolic links followed), or why there is none.
Result<FileChangeToken> ChangeTokenOf(const std::string& name);
// The short full path of a name that may not exist yet: the name's own where it exists, else its
// directory's followed by the last component. An error when not even the directory can be
// resolved.
Result<std::string> CanonicalPath(const std::string& name);

}  // namespace platform
