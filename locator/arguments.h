#pragma once
// The command line: an optional process name or id, an optional output format and the long
// options of the table below.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace locator {

enum class Request { Scan, Help, Version, WrongUsage };

struct Arguments {
  Request Action = Request::Scan;
  std::string Name;      // executable name or process id; empty: the last process
  int FormatOption = 2;  // -4 to 4
  bool ListAll = false;  // --all: every candidate, one per line with a note
  std::string ExeFile;   // --exe FILE: search the game's code instead of the markers
  // --wait[=SECONDS]: search again until the RAM is found, for up to this long; none: search once
  std::optional<std::uint32_t> WaitSeconds;
};

// "--wait" alone waits this long.
inline constexpr std::uint32_t kDefaultWaitSeconds = 60;

// An option of its own: "--name", or with a value "--name VALUE" or "--name=VALUE". It sets one
// field of the arguments: a flag to true, or a text to the value taken as it stands (a missing or
// empty value is wrong usage).
struct LongOption {
  std::string_view Name;       // with its "--"
  std::string_view ValueName;  // as the help shows it; empty for a flag
  // The help's description: the first line follows the option's name, the others stand below it.
  std::vector<std::string_view> Help;
  bool Arguments::*Flag = nullptr;
  std::string Arguments::*Value = nullptr;
};

// The long options, in the order the help describes them.
const std::vector<LongOption>& LongOptions();

// Takes the arguments in order; the first help request or wrong argument ends the reading.
// Empty arguments are skipped. A long option counts before a help request, so that a value may
// hold a "?". "--wait" or "--wait=SECONDS" (decimal digits) is taken like the options of the
// table, but stays out of the help, whose text is fixed.
Arguments ParseArguments(const std::vector<std::string>& arguments);

}  // namespace locator
