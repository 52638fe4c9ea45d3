#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "patcher/format_runs.h"
#include "patcher/setup/start_up.h"

namespace {

using Arguments = std::vector<std::string>;

struct LineCase {
  Arguments Given;
  Arguments Positional;
  Arguments Export;
  Arguments From;
  Arguments Import;
  std::string Incomplete;
};

// The long options are taken out wherever they stand; the other arguments keep their order.
TEST(ReadCommandLine, TakesLongOptionsWhereverTheyStand) {
  const LineCase cases[] = {
      {{"p.txt", "0", "./t.bin"}, {"p.txt", "0", "./t.bin"}, {}, {}, {}, ""},
      {{"p.txt", "0", "./t.bin", "--export", "x.ppf"},
       {"p.txt", "0", "./t.bin"},
       {"x.ppf"},
       {},
       {},
       ""},
      {{"--export=x.ips", "p.txt", "--from", "3", "0", "./t.bin"},
       {"p.txt", "0", "./t.bin"},
       {"x.ips"},
       {"3"},
       {},
       ""},
      // "=" with nothing after it is an empty value, not the next argument.
      {{"--export=", "a"}, {"a"}, {""}, {}, {}, ""},
      {{"--import", "f.ppf", "dir"}, {}, {}, {}, {"f.ppf", "dir"}, ""},
      {{"--import=f.ppf", "dir", "x"}, {"x"}, {}, {}, {"f.ppf", "dir"}, ""},
      // A value that looks like an option is still the value.
      {{"--export", "--from"}, {}, {"--from"}, {}, {}, ""},
      {{"p.txt", "--export"}, {"p.txt"}, {}, {}, {}, "--export"},
      {{"--import", "f.ppf"}, {}, {}, {}, {"f.ppf"}, "--import"},
      // Other words that begin with two dashes are not long options: "--" is a prompt command.
      {{"p.txt", "0", "./t.bin", "--"}, {"p.txt", "0", "./t.bin", "--"}, {}, {}, {}, ""},
      {{"--exports", "--from3"}, {"--exports", "--from3"}, {}, {}, {}, ""},
  };
  for (const LineCase& c : cases) {
    const patcher::CommandLine line = patcher::ReadCommandLine(c.Given);
    const std::string given = ::testing::PrintToString(c.Given);
    EXPECT_EQ(line.Positional, c.Positional) << given;
    EXPECT_EQ(line.Long.Export, c.Export) << given;
    EXPECT_EQ(line.Long.From, c.From) << given;
    EXPECT_EQ(line.Long.Import, c.Import) << given;
    EXPECT_EQ(line.Long.Incomplete, c.Incomplete) << given;
    EXPECT_EQ(patcher::NamesLongOption(line), line.Positional != c.Given) << given;
  }
}

// --disc takes no value and makes no run of its own; with --export it releases a disc.
TEST(ReadCommandLine, TakesTheDiscFlagWithoutAValue) {
  const patcher::CommandLine line =
      patcher::ReadCommandLine({"p.txt", "--disc", "0", "game.cue", "--export", "x.ppf"});
  EXPECT_TRUE(line.Long.Disc);
  EXPECT_EQ(line.Positional, (Arguments{"p.txt", "0", "game.cue"}));
  EXPECT_TRUE(patcher::NamesLongOption(line));
  EXPECT_FALSE(patcher::NamesLongOption(patcher::ReadCommandLine({"--disc", "p", "0", "g"})));
  EXPECT_TRUE(patcher::RunOptionsOf(line).Disc);
}

TEST(LongOptionsMisused, SaysWhyTheOptionsMakeNoRun) {
  const struct {
    Arguments Given;
    std::optional<std::string> Reason;  // its first line
  } cases[] = {
      {{"p.txt", "0", "./t.bin", "--export", "x.ppf", "--from", "1", "--description", "d"}, {}},
      {{"--import", "f.ppf", "dir"}, {}},
      {{"--import", "f.ppf"}, "--import needs two values: --import FILE DIR."},
      {{"p.txt", "0", "./t.bin", "--from"}, "--from needs a value after it."},
      {{"p.txt", "0", "./t.bin", "--from", "1"}, "--from and --description go with --export FILE."},
      {{"--import", "f.ppf", "dir", "p.txt"},
       "--import FILE DIR stands alone: it takes no patch, offset, target or other option."},
      {{"--import", "f.ppf", "dir", "--disc"},
       "--import FILE DIR stands alone: it takes no patch, offset, target or other option."},
      {{"--import", "f.ppf", "dir", "--export", "x.ips"},
       "--import FILE DIR stands alone: it takes no patch, offset, target or other option."},
  };
  for (const auto& c : cases) {
    const auto misuse = patcher::LongOptionsMisused(patcher::ReadCommandLine(c.Given));
    ASSERT_EQ(misuse.has_value(), c.Reason.has_value()) << ::testing::PrintToString(c.Given);
    if (misuse) {
      EXPECT_EQ(misuse->front(), *c.Reason);
    }
  }
}

}  // namespace
