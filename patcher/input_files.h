#pragma once
// What the run accepts as its input files, and how a refusal is explained on standard error.
// Sources, backups and patch data files are regular files; a file target may also be a block
// device (a whole disk or a partition). Anything else could block a read or is no file at all.

#include <string>
#include <string_view>
#include <system_error>

#include "patcher/run_context.h"
#include "platform/files.h"

namespace patcher {

// The name with control bytes written as \xNN, so that an explanation shows every byte.
std::string PrintableName(std::string_view name);

// The form in which two names of one file compare equal: the short full path. "" where the system
// cannot give one: that key never matches, so the file id alone decides then.
std::string ComparablePath(const std::string& name);

// The current folder, printable, for an explanation; "" where the system cannot name it: the
// explanation then goes without the folder rather than the run failing over a hint.
std::string CurrentFolderName();

// The system's reason for a failed open, in the words a user acts on: a file held by another
// program (a sharing violation, a lock) is "in use by another program".
std::string ErrorWords(std::error_code error);

// "a FIFO", "a character device", ...: what the user gave instead of a file.
std::string_view FileTypeWords(platform::FileType type);

// Explains on standard error why `name` was refused: it is a `type`, and `role` must be
// `wanted` ("a source", "a regular file").
void ExplainWrongType(Screen& out, std::string_view name, platform::FileType type,
                      std::string_view role, std::string_view wanted);

// Explains on standard error that a path holds a byte that this system's file names cannot hold.
void ExplainUnusableName(RunContext& run, std::string_view name);

}  // namespace patcher
