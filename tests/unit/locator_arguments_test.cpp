#include <gtest/gtest.h>

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "locator/arguments.h"

namespace {

using locator::Request;

struct ArgumentCase {
  std::vector<std::string> Arguments;
  Request ExpectedAction;
  std::string ExpectedName = "";
  int ExpectedFormat = 2;
};

TEST(ParseArguments, FollowsTheArgumentTableInOrder) {
  const ArgumentCase cases[] = {
      {{}, Request::Scan},
      {{"pcsx.exe"}, Request::Scan, "pcsx.exe"},
      {{"1234", "/0"}, Request::Scan, "1234", 0},
      {{"/-0"}, Request::Scan, "", 0},
      {{"/1"}, Request::Scan, "", 1},
      {{"/2"}, Request::Scan, "", 2},
      {{"/3"}, Request::Scan, "", 3},
      {{"/4"}, Request::Scan, "", 4},
      {{"/-1"}, Request::Scan, "", -1},
      {{"/-2"}, Request::Scan, "", -2},
      {{"/-3"}, Request::Scan, "", -3},
      {{"/-4"}, Request::Scan, "", -4},
      // Only the last character, and the second one for the sign, count.
      {{"/x3"}, Request::Scan, "", 3},
      {{"/13"}, Request::Scan, "", 3},
      {{"/-x4"}, Request::Scan, "", -4},
      {{"/x-4"}, Request::Scan, "", 4},
      {{"/3", "/-1"}, Request::Scan, "", -1},  // the later option wins
      {{"/1", "emu.exe"}, Request::Scan, "emu.exe", 1},
      // Empty arguments are not there.
      {{"", "emu.exe", ""}, Request::Scan, "emu.exe"},
      {{"", ""}, Request::Scan},
      {{"emu.exe", "", "/4"}, Request::Scan, "emu.exe", 4},
      // Wrong options and a second name.
      {{"/5"}, Request::WrongUsage},
      {{"/"}, Request::WrongUsage},
      {{"/H"}, Request::WrongUsage},
      {{"/-"}, Request::WrongUsage},
      {{"/help"}, Request::WrongUsage},
      {{"emu.exe", "other.exe"}, Request::WrongUsage},
      {{"emu.exe", "/2", "other.exe"}, Request::WrongUsage},
      // Help requests.
      {{"/?"}, Request::Help},
      {{"?"}, Request::Help},
      {{"-h"}, Request::Help},
      {{"/h"}, Request::Help},
      {{"--help"}, Request::Help},
      {{"emu?.exe"}, Request::Help},  // a "?" anywhere, even in a name
      {{"emu.exe", "/3", "/?"}, Request::Help},
      {{"/?", "/5"}, Request::Help},  // the help comes first
      // The version, like the help, when its turn comes.
      {{"--version"}, Request::Version},
      {{"pcsx.exe", "/0", "--version"}, Request::Version},
      {{"--version", "/?"}, Request::Version},
      {{"/5", "--version"}, Request::WrongUsage},
      {{"--VERSION"}, Request::Scan, "--VERSION"},
      // Not help: case counts, and "-" is no option sign.
      {{"-H"}, Request::Scan, "-H"},
      {{"--HELP"}, Request::Scan, "--HELP"},
      {{"-2"}, Request::Scan, "-2"},
      // The first wrong argument ends the reading before a later help request.
      {{"/5", "/?"}, Request::WrongUsage},
      {{"a", "b", "-h"}, Request::WrongUsage},
  };
  for (const ArgumentCase& c : cases) {
    const locator::Arguments parsed = locator::ParseArguments(c.Arguments);
    std::string shown;
    for (const std::string& argument : c.Arguments) shown += "[" + argument + "]";
    EXPECT_EQ(parsed.Action, c.ExpectedAction) << shown;
    if (c.ExpectedAction != Request::Scan) continue;
    EXPECT_EQ(parsed.Name, c.ExpectedName) << shown;
    EXPECT_EQ(parsed.FormatOption, c.ExpectedFormat) << shown;
  }
}

struct LongOptionCase {
  std::vector<std::string> Arguments;
  Request ExpectedAction;
  std::string ExpectedExeFile = "";
  bool ExpectedListAll = false;
  std::string ExpectedName = "";
};

TEST(ParseArguments, TakesLongOptionsWithTheirValues) {
  const LongOptionCase cases[] = {
      {{"--all"}, Request::Scan, "", true},
      {{"emu.exe", "--all", "/0"}, Request::Scan, "", true, "emu.exe"},
      {{"--exe", "game.bin", "emu.exe"}, Request::Scan, "game.bin", false, "emu.exe"},
      {{"--exe=game.bin"}, Request::Scan, "game.bin"},
      // The value is taken as it stands, even one that looks like an option or a help request.
      {{"--exe", "--all"}, Request::Scan, "--all"},
      {{"--exe", "/?"}, Request::Scan, "/?"},
      {{"--exe=what?.exe"}, Request::Scan, "what?.exe"},
      {{"--exe", "a.exe", "--exe=b.exe"}, Request::Scan, "b.exe"},
      // A missing or empty value is wrong usage; a bare last one keeps an earlier value.
      {{"--exe"}, Request::WrongUsage},
      {{"emu.exe", "--exe="}, Request::WrongUsage},
      {{"--exe", "a.exe", "--exe"}, Request::Scan, "a.exe"},
      // Only an option with a value takes "=", and only whole names count.
      {{"--all=1"}, Request::Scan, "", false, "--all=1"},
      {{"--exefile"}, Request::Scan, "", false, "--exefile"},
      {{"--ALL"}, Request::Scan, "", false, "--ALL"},
  };
  for (const LongOptionCase& c : cases) {
    const locator::Arguments parsed = locator::ParseArguments(c.Arguments);
    std::string shown;
    for (const std::string& argument : c.Arguments) shown += "[" + argument + "]";
    EXPECT_EQ(parsed.Action, c.ExpectedAction) << shown;
    if (c.ExpectedAction != Request::Scan) continue;
    EXPECT_EQ(parsed.ExeFile, c.ExpectedExeFile) << shown;
    EXPECT_EQ(parsed.ListAll, c.ExpectedListAll) << shown;
    EXPECT_EQ(parsed.Name, c.ExpectedName) << shown;
  }
}

struct WaitCase {
  std::vector<std::string> Arguments;
  Request ExpectedAction;
  std::optional<std::uint32_t> ExpectedSeconds;
  std::string ExpectedName = "";
};

TEST(ParseArguments, TakesTheWaitWhereverItStands) {
  const WaitCase cases[] = {
      {{}, Request::Scan, std::nullopt},
      {{"--wait"}, Request::Scan, 60},
      {{"--wait=5"}, Request::Scan, 5},
      {{"--wait=0"}, Request::Scan, 0},
      {{"--wait=007"}, Request::Scan, 7},
      {{"--wait=86400"}, Request::Scan, 86400},
      {{"emu.exe", "/0", "--wait=3"}, Request::Scan, 3, "emu.exe"},
      {{"--wait=3", "emu.exe"}, Request::Scan, 3, "emu.exe"},
      {{"--wait=3", "--wait"}, Request::Scan, 60},  // the later one wins
      // The seconds come only after "=": a number behind the option is the name.
      {{"--wait", "30"}, Request::Scan, 60, "30"},
      {{"--wait", "30", "emu.exe"}, Request::WrongUsage, std::nullopt},
      // Whole seconds, from 0 to a day.
      {{"--wait="}, Request::WrongUsage, std::nullopt},
      {{"--wait=-1"}, Request::WrongUsage, std::nullopt},
      {{"--wait=1.5"}, Request::WrongUsage, std::nullopt},
      {{"--wait=60s"}, Request::WrongUsage, std::nullopt},
      {{"--wait=86401"}, Request::WrongUsage, std::nullopt},
      {{"--wait=4294967296"}, Request::WrongUsage, std::nullopt},
      {{"--wait=?"}, Request::WrongUsage, std::nullopt},  // taken before the help test
      {{"--wait", "/?"}, Request::Help, 60},
      // Only the whole name counts, in its letter case.
      {{"--waiting"}, Request::Scan, std::nullopt, "--waiting"},
      {{"--WAIT"}, Request::Scan, std::nullopt, "--WAIT"},
  };
  for (const WaitCase& c : cases) {
    const locator::Arguments parsed = locator::ParseArguments(c.Arguments);
    std::string shown;
    for (const std::string& argument : c.Arguments) shown += "[" + argument + "]";
    EXPECT_EQ(parsed.Action, c.ExpectedAction) << shown;
    if (c.ExpectedAction == Request::WrongUsage) continue;
    EXPECT_EQ(parsed.WaitSeconds, c.ExpectedSeconds) << shown;
    EXPECT_EQ(parsed.Name, c.ExpectedName) << shown;
  }
}

}  // namespace
