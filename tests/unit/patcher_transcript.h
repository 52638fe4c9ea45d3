#pragma once
// The patcher's transcript, piece by piece, for the unit tests: each piece is one stretch of output
// as the program prints it, with the colour tags of the tagging console ("{LightRed}" is
// SetColor(LightRed), "{Default}" the console's own colour), or plain where a test records the
// text alone. The end-to-end tests build the same pieces in tests/e2e/patcher_transcript.py.

#include <string>

namespace transcript {

// --- The start of a run

inline const std::string kBanner =
    "{LightRed}\n\t\t\t\tTavrolinde {Yellow}v1.0{White}, {LightGreen}Zubrovaniel!\n{Default}";

inline std::string Header(const std::string& label, const std::string& value) {
  return "{White}" + label + "\t\"{Yellow}" + value + "{White}\"\n{Default}";
}
inline std::string BatchLine(const std::string& request) {
  return "{White}Batch request:\t{Yellow}" + request + "\n{Default}";
}

// --- The end of a failed run: the error lines, then the wait for ENTER or the batch's exit

inline std::string ErrorLines(const std::string& message) {
  return "\n\n\n{LightRed}Error: {LightMagenta}" + message + "\n\n{Default}";
}
inline const std::string kPressEnterToExit = "{Yellow}(press ENTER to exit)\n{Default}";
inline const std::string kAutoExit = "{LightCyan}[auto exit]\n{Default}";

inline std::string FailWaiting(const std::string& message) {
  return ErrorLines(message) + kPressEnterToExit;
}
inline std::string FailBatch(const std::string& message) {
  return ErrorLines(message) + kAutoExit;
}
// The same without colours, as a console that records the text alone sees it.
inline std::string PlainFailBatch(const std::string& message) {
  return "\n\n\nError: " + message + "\n\n[auto exit]\n";
}

// --- The prompt: its help lines for a patch of 12 bytes, the prompt and its answers

inline const std::string kNoBackupsLine = "{Yellow}No previous backups found\n{Default}\n{Default}";
inline const std::string kBackups0And3Line =
    "{LightCyan}Found backups: {White}2 (\"0\",\"3\")\n{Default}\n{Default}";
inline const std::string kCommitHelp =
    "{LightGreen}=== Press ENTER to commit the patch (bytes: 12) with auto backup 0 ===\n\n"
    "{Default}{White}\tTo set a new name for the backup: type any of \"-1\", \"-2\" , ... , "
    "\"-9\"\n"
    "{Default}{White}\tIf you need to refresh the patch from an actual data, type \"-0\"\n"
    "{Default}";
inline const std::string kCommitHelpWithBackups =
    "{LightGreen}=== Press ENTER to commit the patch (bytes: 12) with auto backup 0 ===\n\n"
    "{Default}{White}\tTo set a new name for the backup: type any of \"-1\", \"-2\" , ... , "
    "\"-9\"\n"
    "{Default}{White}\tAlso you can type \"0\" \"1\" , \"2\" ... , \"9\" to restore from other "
    "backup\n"
    "{Default}{White}\tType \"--\" to delete all backups and exit; also you can manage with "
    "\"+\"\n"
    "{Default}{White}\tIf you need to refresh the patch from an actual data, type \"-0\"\n"
    "{Default}";
inline const std::string kNothingHelp =
    "{LightMagenta}=== No changes to be made, press ENTER to exit ===\n\n{Default}";
inline const std::string kNothingHelpWithBackups =
    kNothingHelp +
    "{White}\tYou can type \"0\", \"1\", \"2\" ... , \"9\" to restore an existing backup\n"
    "{Default}{White}\tTo copy one backup to another, use the following syntax:\n"
    "{Default}{White}\tType \"+XY\" to copy from X to Y; use \"-\" to refer the source patch "
    "files\n"
    "{Default}{White}\tFor example \"+01\", \"+58\", \"+-3\", \"+6-\"; type \"+X\" to test memory "
    "for X\n"
    "{Default}";
inline const std::string kForcedHelp =
    "{LightGreen}=== Press ENTER to commit {Yellow}the forced patch{LightGreen} (bytes: 12) "
    "===\n\n{Default}{White}\tThere would be no backups in this mode!\n{Default}";
inline const std::string kPrompt = "{LightGreen}>> {Default}";
inline const std::string kCancelled = "\n{Yellow}Cancelled, nothing changed.\n\n{Default}";

inline std::string WrongInput(const std::string& answer) {
  return "{LightRed}Wrong input: {LightMagenta}\"{Yellow}" + answer +
         "{LightMagenta}\", try again!\n\n{Default}";
}
inline std::string BatchEcho(const std::string& request) {
  return kPrompt + "{LightGreen}" + request + "\t\t{Yellow}[batch input]\n{Default}";
}

}  // namespace transcript
