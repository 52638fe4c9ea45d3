#pragma once
// The grammar of the prompt's commands, apart from the dialogue around it.

#include <array>
#include <string>
#include <string_view>

namespace patcher {

enum class CommandKind {
  kRejected,           // not a command: "Wrong input"
  kBackupNotFound,     // names a backup that not every source has (Number)
  kNoBackupsToDelete,  // "--" while no backup number is complete
  kDeleteAll,          // "--"
  kTest,               // "+X": test backup From against the target
  kCopy,               // "+XY": copy From to To (-1 names the source files)
  kHandOver,           // commit, restore or rebuild: SelectedBackup and RestoreRequested
};

struct Command {
  CommandKind Kind = CommandKind::kRejected;
  int Number = 0;  // kBackupNotFound: the missing backup
  int From = 0;
  int To = 0;
  int SelectedBackup = 0;  // -1: rebuild the sources from the target
  bool RestoreRequested = false;
  bool operator==(const Command&) const = default;
};

// Removes one leading and then one trailing double quote; "*" becomes the empty answer (ENTER).
std::string NormalizeAnswer(std::string answer);

// Classifies a normalised answer. backupPresent[N]: backup N exists for every source.
Command ClassifyCommand(std::string_view answer, const std::array<bool, 10>& backupPresent);

}  // namespace patcher
