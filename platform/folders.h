#pragma once
// Folders by name: made, asked whether empty, removed and renamed as a whole.

#include <string>

#include "platform/result.h"

namespace platform {

// Makes one folder; its parent must exist. file_exists when something has the name already.
Result<void> CreateFolder(const std::string& name);
// Whether a folder holds no entry (besides "." and "..").
Result<bool> FolderIsEmpty(const std::string& name);
// Removes an empty folder.
Result<void> RemoveEmptyFolder(const std::string& name);
// Gives a folder another name in one step; fails when something has that name already.
Result<void> RenameFolder(const std::string& from, const std::string& to);

}  // namespace platform
