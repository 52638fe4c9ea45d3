#include "locator/arguments.h"

#include <iterator>

namespace locator {

const std::vector<LongOption>& LongOptions() {
  static const std::vector<LongOption> options = {
      {"--exe",
       "FILE",
       {"find game RAM by the game`s own code while it runs, no",
        "KESTUL.EXE needed: FILE is the game`s executable (PS-X EXE)",
        "or its CD image (.ISO, or .BIN of 2352-byte sectors);"},
       nullptr,
       &Arguments::ExeFile},
      {"--all",
       "",
       {"print every place found, one per line with a note after a tab;",
        "the exit code is then the number of places."},
       &Arguments::ListAll,
       nullptr},
  };
  return options;
}

namespace {

bool AsksForHelp(std::string_view argument) {
  return argument.find('?') != std::string_view::npos || argument == "-h" || argument == "/h" ||
         argument == "--help";
}

bool IsOption(std::string_view argument) {
  return argument.front() == '/';
}

// "/" followed by anything that ends in a digit 0 to 4; a "-" right after the "/" negates it.
bool IsFormatOption(std::string_view argument) {
  const char last = argument.back();
  return argument.size() >= 2 && last >= '0' && last <= '4';
}

int FormatOptionOf(std::string_view argument) {
  const int digit = argument.back() - '0';
  return argument[1] == '-' ? -digit : digit;
}

// Whether `argument` is `option`, or for an option with a value also "--name=VALUE".
bool Names(const LongOption& option, std::string_view argument) {
  if (argument == option.Name) return true;
  return !option.ValueName.empty() && argument.size() > option.Name.size() &&
         argument.starts_with(option.Name) && argument[option.Name.size()] == '=';
}

constexpr std::string_view kWaitOption = "--wait";
// A day: any longer wait is a typing error, and the seconds stay far from overflowing as
// milliseconds.
constexpr std::uint32_t kLongestWaitSeconds = 24 * 60 * 60;

bool NamesWait(std::string_view argument) {
  return argument == kWaitOption ||
         (argument.starts_with(kWaitOption) && argument[kWaitOption.size()] == '=');
}

// The seconds of "--wait" or "--wait=SECONDS"; nullopt for a value that is no number of them.
std::optional<std::uint32_t> WaitSecondsOf(std::string_view argument) {
  if (argument == kWaitOption) return kDefaultWaitSeconds;
  const std::string_view digits = argument.substr(kWaitOption.size() + 1);
  if (digits.empty() || digits.size() > 5) return std::nullopt;
  std::uint32_t seconds = 0;
  for (const char c : digits) {
    if (c < '0' || c > '9') return std::nullopt;
    seconds = seconds * 10 + static_cast<std::uint32_t>(c - '0');
  }
  if (seconds > kLongestWaitSeconds) return std::nullopt;
  return seconds;
}

const LongOption* LongOptionNamedBy(std::string_view argument) {
  for (const LongOption& option : LongOptions()) {
    if (Names(option, argument)) return &option;
  }
  return nullptr;
}

// Sets what the option sets, taking its value from the argument or the next one; false when the
// option's value ends up empty.
template <typename Iterator>
bool TakeLongOption(const LongOption& option, Iterator& next, Iterator end, Arguments& parsed) {
  if (option.Flag != nullptr) {
    parsed.*option.Flag = true;
    return true;
  }
  std::string& value = parsed.*option.Value;
  if (*next == option.Name) {
    // Without an argument behind it, the value stays as an earlier use of the option left it.
    if (std::next(next) != end) value = *++next;
  } else {
    value = next->substr(option.Name.size() + 1);
  }
  return !value.empty();
}

}  // namespace

Arguments ParseArguments(const std::vector<std::string>& arguments) {
  Arguments parsed;
  bool haveName = false;
  for (auto next = arguments.begin(); next != arguments.end(); ++next) {
    const std::string& argument = *next;
    if (argument.empty()) continue;
    if (NamesWait(argument)) {
      parsed.WaitSeconds = WaitSecondsOf(argument);
      if (!parsed.WaitSeconds) {
        parsed.Action = Request::WrongUsage;
        return parsed;
      }
      continue;
    }
    if (const LongOption* option = LongOptionNamedBy(argument)) {
      if (!TakeLongOption(*option, next, arguments.end(), parsed)) {
        parsed.Action = Request::WrongUsage;
        return parsed;
      }
      continue;
    }
    if (AsksForHelp(argument)) {
      parsed.Action = Request::Help;
      return parsed;
    }
    if (argument == "--version") {
      parsed.Action = Request::Version;
      return parsed;
    }
    if (IsOption(argument)) {
      if (!IsFormatOption(argument)) {
        parsed.Action = Request::WrongUsage;
        return parsed;
      }
      parsed.FormatOption = FormatOptionOf(argument);
    } else if (!haveName) {
      parsed.Name = argument;
      haveName = true;
    } else {
      parsed.Action = Request::WrongUsage;
      return parsed;
    }
  }
  return parsed;
}

}  // namespace locator
