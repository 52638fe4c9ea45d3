#include "locator/arguments.h"

#include <iterator>
#include <string_view>

namespace locator {
namespace {

constexpr std::string_view kListAll = "--all";
constexpr std::string_view kExe = "--exe";
constexpr std::string_view kExeEquals = "--exe=";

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

}  // namespace

Arguments ParseArguments(const std::vector<std::string>& arguments) {
  Arguments parsed;
  bool haveName = false;
  for (auto next = arguments.begin(); next != arguments.end(); ++next) {
    const std::string& argument = *next;
    if (argument.empty()) continue;
    if (argument == kListAll) {
      parsed.ListAll = true;
      continue;
    }
    if (argument == kExe || argument.starts_with(kExeEquals)) {
      if (argument == kExe && std::next(next) != arguments.end()) {
        parsed.ExeFile = *++next;
      } else if (argument != kExe) {
        parsed.ExeFile = argument.substr(kExeEquals.size());
      }
      if (parsed.ExeFile.empty()) {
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
