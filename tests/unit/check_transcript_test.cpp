// The words of the check pass: each verdict's colour and text, the check line of one and of two
// patches, and the explanation of an overlap.

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <system_error>
#include <vector>

#include "patcher/steps/check.h"
#include "tests/unit/recording_console.h"
#include "tests/unit/scratch_dir.h"

namespace {

using patcher::SourceVerdict;
using testing_support::RecordingConsole;
using Piece = RecordingConsole::Piece;

patcher::SourceEntry Entry(std::string name, std::int64_t offset, std::int64_t size,
                           std::string name2 = "") {
  patcher::SourceEntry entry;
  entry.Name = std::move(name);
  entry.Name2 = std::move(name2);
  entry.Offset = offset;
  entry.Size = size;
  return entry;
}

TEST(CheckTranscript, EveryVerdictHasItsColourAndWord) {
  const struct {
    SourceVerdict Verdict;
    std::uint16_t Colour;
    const char* Text;
  } cases[] = {
      {SourceVerdict::kSkipped, patcher::LightMagenta, "skipped"},
      {SourceVerdict::kEqual, patcher::Yellow, "equal"},
      {SourceVerdict::kDiffers, patcher::LightGreen, "OK"},
      {SourceVerdict::kOverlap, patcher::LightCyan, "overlap"},
      {SourceVerdict::kPatchesEqual, patcher::LightRed, "equal"},
      {SourceVerdict::kHoldsFirst, patcher::LightGreen, "first"},
      {SourceVerdict::kHoldsSecond, patcher::Yellow, "second"},
      {SourceVerdict::kHoldsNeither, patcher::LightMagenta, "none"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.Text);
    RecordingConsole console;
    patcher::Screen out(console);
    patcher::CheckTranscript words(out, false);
    words(patcher::check::Compared{c.Verdict});
    EXPECT_EQ(console.Pieces(), (std::vector<Piece>{{c.Colour, std::string(c.Text) + "\n"}}));
  }
}

TEST(CheckTranscript, TheCheckLineNamesBothPatchesInATwoPatchRun) {
  for (const bool twoPatches : {false, true}) {
    RecordingConsole console;
    patcher::Screen out(console);
    patcher::CheckTranscript words(out, twoPatches);
    words(patcher::check::PassBegins{});
    words(patcher::check::Comparing{Entry("a.bin", 4, 12, "b.bin"), 16});
    words(patcher::check::Compared{SourceVerdict::kDiffers});
    words(patcher::check::PassEnds{});
    const std::string names = twoPatches ? "\"a.bin\"/\"b.bin\"" : "\"a.bin\"";
    EXPECT_EQ(console.Text(), "\n   Check: " + names + " (size: 12) to 16 - OK\n\n");
  }
}

TEST(CheckTranscript, AnOverlapIsExplainedWithTheTargetBytesOfBoth) {
  RecordingConsole console;
  patcher::Screen out(console);
  patcher::CheckTranscript words(out, false);
  words(patcher::check::Overlap{Entry("c.bin", 7, 4), Entry("a.bin", 0, 8), 100});
  EXPECT_EQ(console.Text(), "");
  EXPECT_EQ(console.DiagnosticLines(),
            std::vector<std::string>{
                "Tavrolinde: the sources \"a.bin\" (target bytes 100 to 107) and \"c.bin\" (target "
                "bytes 107 to 110) would both write some bytes of the target; correct an offset in "
                "the patch data file."});
}

// The reason goes to standard error: what the file is where its kind is wrong, otherwise the
// system's reason.
TEST(CheckTranscript, ASourceThatCannotBeOpenedIsExplained) {
  testing_support::ScratchDir scratch;
  const std::string folder = (scratch.Path() / "folder").string();
  const std::string missing = (scratch.Path() / "missing").string();
  std::filesystem::create_directory(folder);
  const struct {
    std::string Name;
    std::string Line;
  } cases[] = {
      {folder, "\"" + folder + "\" is a directory; a source must be a regular file."},
      {missing, "\"" + missing + "\" cannot be opened: " +
                    std::make_error_code(std::errc::no_such_file_or_directory).message()},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.Name);
    RecordingConsole console;
    patcher::Screen out(console);
    patcher::CheckTranscript words(out, false);
    words(patcher::UnopenedFile{c.Name, std::make_error_code(std::errc::no_such_file_or_directory),
                                patcher::kSourceRole});
    EXPECT_EQ(console.Text(), "");
    EXPECT_EQ(console.DiagnosticLines(), std::vector<std::string>{"Tavrolinde: " + c.Line});
  }
}

}  // namespace
