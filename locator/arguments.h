#pragma once
// The command line: an optional process name or id and an optional output format.

#include <string>
#include <vector>

namespace locator {

enum class Request { Scan, Help, Version, WrongUsage };

struct Arguments {
  Request Action = Request::Scan;
  std::string Name;      // executable name or process id; empty: the last process
  int FormatOption = 2;  // -4 to 4
  bool ListAll = false;  // --all: every candidate, one per line with a note
  std::string ExeFile;   // --exe FILE: search the game's code instead of the markers
};

// Takes the arguments in order; the first help request or wrong argument ends the reading.
// Empty arguments are skipped. "--all" and "--exe FILE" (or "--exe=FILE") are options of their
// own; FILE is taken as it stands, and a missing or empty one is wrong usage.
Arguments ParseArguments(const std::vector<std::string>& arguments);

}  // namespace locator
