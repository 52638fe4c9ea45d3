/*
 * Builds what the program tells its user: the version line, the help, the formatted result and the
 * exit code. The help joins a fixed opening with lines generated from the table of long options,
 * so a new option appears without an edit here. FormatResult pads the digits to a fixed width,
 * strips them again if asked, and then adds the prefix or suffix of the notation. WriteLine sends
 * a finished line to a console.
 */
#include "locator/report.h"

#include <algorithm>
#include <cstdlib>
#include <iterator>
#include <string>
#include <utility>

#include "project_version.h"

namespace locator {

// PROJECT_VERSION_TEXT must expand to a string literal, since adjacent literals are joined at
// compile time.
const std::string_view kVersionLine = "Oskavendrile " PROJECT_VERSION_TEXT;
namespace {

constexpr std::uint64_t kLargest32 = 0xFFFFFFFF;

std::string PaddedHex(std::uint64_t value) {
  // The width grows only past 32 bits: 0x12AB00 gives "0012AB00", 0x100000000 gives
  // "0000000100000000".
  const int digits = value > kLargest32 ? 16 : 8;
  std::string text(static_cast<std::size_t>(digits), '0');
  for (auto position = text.rbegin(); position != text.rend(); ++position, value >>= 4) {
    *position = "0123456789ABCDEF"[value & 0xF];
  }
  return text;
}

// The last digit stays even if it is a zero, so "00000000" becomes "0" and not an empty text.
void StripLeadingZeros(std::string& digits) {
  std::size_t zeros = 0;
  while (digits.size() - zeros >= 2 && digits[zeros] == '0') ++zeros;
  digits.erase(0, zeros);
}

}  // namespace

namespace {

// The help as the first versions printed it, before the long options.
constexpr std::string_view kBaseHelp[] = {
    "",
    "Oskavendrile v1.1, Zubrovaniel!",
    "A tool for getting real address of game RAM from",
    "                      any PlayStation1 emulator.   Usage:",
    "1) Load \"KESTUL.EXE\" ( / .PSX / .BIN / .ISO ) in your emulator and run it;",
    "2) You should see green-blue screen flashing in the game window;",
    "3) Pause emulation if you can. Or don`t do it;",
    "4) Drag and drop emulator`s executable to Oskavendrile.bat!",
    "",
    "      Command-line options:",
    "Oskavendrile.exe [name | pid] [/type]",
    "\"name/pid\" = executable name or processID of emulator.",
    "                   (default probably is the last created process)",
    "\"type\" = /0 for decimal, others for hexadecimal:",
    " = /1 will add zeroes at beginning to make 8 digits;",
    " = /2 will add 0x and zeroes; [default]",
    " = /3 will add $ and zeroes;",
    " = /4 will add \"h\" at the end and zeroes;",
    " Use /-1, /-2, /-3, /-4 accordingly to NOT add leading zeroes.",
    "",
    "Program will print result to the standard output,",
    "Result will be zero if game RAM isn`t found.",
    "Also, result is returned as the program exit code (%errorlevel%)",
    "",
};

constexpr std::string_view kUsageStart = "Oskavendrile.exe [name | pid] [/type]";
constexpr std::string_view kExplanationsLine =
    "Explanations (why nothing was found, and where) go to the standard error.";

// "--name" or "--name VALUE", as the usage line and the descriptions show an option.
std::string Spelled(const LongOption& option) {
  std::string spelled(option.Name);
  if (!option.ValueName.empty()) spelled.append(" ").append(option.ValueName);
  return spelled;
}

std::string UsageLine(const std::vector<LongOption>& options) {
  std::vector<std::string> spelled;
  for (const LongOption& option : options) spelled.push_back(Spelled(option));
  // Sorts the spelled copies, so the usage line is alphabetical while the descriptions keep the
  // order of the table.
  std::sort(spelled.begin(), spelled.end());
  std::string line(kUsageStart);
  for (const std::string& option : spelled) line.append(" [").append(option).append("]");
  return line;
}

// "\"--name VALUE\" = " and the first help line; the further lines stand below the first.
void AppendDescription(const LongOption& option, std::vector<std::string>& lines) {
  // For --name VALUE the lead is 17 characters long, and the help lines after the first are
  // indented by as many spaces. An option without help lines adds nothing.
  std::string lead = "\"";
  lead.append(Spelled(option)).append("\" = ");
  for (std::size_t i = 0; i < option.Help.size(); ++i) {
    const std::string start = i == 0 ? lead : std::string(lead.size(), ' ');
    lines.push_back(start + std::string(option.Help[i]));
  }
}

}  // namespace

std::vector<std::string> LongOptionHelpLines(const std::vector<LongOption>& options) {
  std::vector<std::string> lines = {UsageLine(options)};
  for (const LongOption& option : options) AppendDescription(option, lines);
  return lines;
}

const std::vector<std::string>& HelpLines() {
  // Built on the first call and kept until the program ends, so the returned reference stays
  // valid.
  static const std::vector<std::string> lines = [] {
    std::vector<std::string> help(std::begin(kBaseHelp), std::end(kBaseHelp));
    for (std::string& line : LongOptionHelpLines(LongOptions())) help.push_back(std::move(line));
    help.emplace_back(kExplanationsLine);
    return help;
  }();
  return lines;
}

// The sign of the option chooses the padding, its magnitude the notation. For 0x12AB00, option 2
// gives "0x0012AB00", -4 gives "12AB00h" and 0 gives the decimal "1223424"; 1, -1 and unlisted
// numbers give bare digits.
std::string FormatResult(std::uint64_t result, int option) {
  if (option == 0) return std::to_string(result);
  std::string digits = PaddedHex(result);
  if (option < 0) StripLeadingZeros(digits);
  switch (std::abs(option)) {
    case 2:
      return "0x" + digits;
    case 3:
      return "$" + digits;
    case 4:
      return digits + "h";
    default:
      return digits;
  }
}

int ExitCodeFor(std::uint64_t result, bool exitCodeIsWide) {
  if (result == 0) return 0;
  // A nonzero result that does not fit becomes 1 rather than being cut: the low 32 bits of
  // 0x100000000 are 0, which would read as not found.
  if (exitCodeIsWide && result <= kLargest32) {
    // A Windows exit code is a 32-bit value; int carries its bits.
    return static_cast<int>(static_cast<std::uint32_t>(result));
  }
  return 1;
}

platform::Result<void> WriteLine(platform::Console& out, std::string_view text) {
  // Text and line end are joined first, so that they go out in a single Write.
  std::string line(text);
  line += platform::kLineEnd;
  return out.Write(line);
}

}  // namespace locator
