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
TEST(TakeLongOptions, TakesOptionsWithValuesWhereverTheyStand) {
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
      {{"--export", "--dry-run", "p.txt"}, {"p.txt"}, {"--dry-run"}, {}, {}, ""},
      {{"p.txt", "--export"}, {"p.txt"}, {}, {}, {}, "--export"},
      {{"--import", "f.ppf"}, {}, {}, {}, {"f.ppf"}, "--import"},
      // Flags and options with values side by side.
      {{"--dry-run", "p.txt", "--disc", "0", "--export", "x.ppf", "g.cue"},
       {"p.txt", "0", "g.cue"},
       {"x.ppf"},
       {},
       {},
       ""},
      // Other words that begin with two dashes are not long options: "--" is a prompt command.
      {{"p.txt", "0", "./t.bin", "--"}, {"p.txt", "0", "./t.bin", "--"}, {}, {}, {}, ""},
      {{"--exports", "--from3"}, {"--exports", "--from3"}, {}, {}, {}, ""},
  };
  for (const LineCase& c : cases) {
    patcher::RunOptions options;
    const Arguments positional = patcher::TakeLongOptions(c.Given, options);
    const std::string given = ::testing::PrintToString(c.Given);
    EXPECT_EQ(positional, c.Positional) << given;
    EXPECT_EQ(options.Export, c.Export) << given;
    EXPECT_EQ(options.From, c.From) << given;
    EXPECT_EQ(options.Import, c.Import) << given;
    EXPECT_EQ(options.IncompleteOption, c.Incomplete) << given;
    const bool formatRun =
        !c.Export.empty() || !c.From.empty() || !c.Import.empty() || !c.Incomplete.empty();
    EXPECT_EQ(patcher::NamesFormatOption(options), formatRun) << given;
  }
}

// The flags take no value ("--disc=1" is an argument) and make no run of their own; with --export
// --disc releases a disc.
TEST(TakeLongOptions, TakesTheFlagsWithoutAValue) {
  const Arguments disc = {"p.txt", "--disc", "0", "game.cue", "--export", "x.ppf"};
  patcher::RunOptions options;
  EXPECT_EQ(patcher::TakeLongOptions(disc, options), (Arguments{"p.txt", "0", "game.cue"}));
  EXPECT_TRUE(options.Disc);
  EXPECT_TRUE(patcher::NamesFormatOption(options));
  EXPECT_TRUE(patcher::ReadRunOptions(disc).Disc);
  patcher::RunOptions flags;
  EXPECT_EQ(patcher::TakeLongOptions({"--disc=1", "--dry-run", "p", "0", "g"}, flags),
            (Arguments{"--disc=1", "p", "0", "g"}));
  EXPECT_FALSE(flags.Disc);
  EXPECT_TRUE(flags.DryRun);
  EXPECT_FALSE(patcher::NamesFormatOption(flags));
}

TEST(FormatOptionsMisused, SaysWhyTheOptionsMakeNoRun) {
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
      {{"--dry-run", "--import", "f.ppf", "dir"},
       "--import FILE DIR stands alone: it takes no patch, offset, target or other option."},
      {{"p.txt", "0", "./t.bin", "--export", "x.ppf", "--dry-run"},
       "--dry-run and --export do not go together: an export writes only FILE and leaves the "
       "target as it is."},
      {{"p.txt", "0", "./t.bin", "--from", "1", "--dry-run"},
       "--from and --description go with --export FILE."},
  };
  for (const auto& c : cases) {
    patcher::RunOptions options;
    const Arguments positional = patcher::TakeLongOptions(c.Given, options);
    const auto misuse = patcher::FormatOptionsMisused(positional, options);
    ASSERT_EQ(misuse.has_value(), c.Reason.has_value()) << ::testing::PrintToString(c.Given);
    if (misuse) {
      EXPECT_EQ(misuse->front(), *c.Reason);
    }
  }
}

}  // namespace
