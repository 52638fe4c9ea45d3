// A disc image as the patcher's target: the Target over its data offsets (reads and writes in
// chunks of sectors, the codes of each sector kept right, refusals), the placing of sources by
// the files that offsets name, and the command line and patch lines that name them. The runs
// end to end, on images that other tools write, are in tests/e2e/cases_disc.py.
#include "patcher/disc_target/disc_target.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <limits>
#include <span>
#include <string>
#include <vector>

#include "disc/iso9660.h"
#include "disc/raw_sector.h"
#include "patcher/disc_target/disc_places.h"
#include "patcher/run.h"
#include "patcher/setup/patch_data.h"
#include "patcher/setup/start_up.h"
#include "patcher/steps/check.h"
#include "platform/file_stream.h"
#include "platform/text_file.h"
#include "tests/unit/cd_image_builder.h"
#include "tests/unit/disc_tools.h"
#include "tests/unit/drawn_end.h"
#include "tests/unit/event_recorder.h"
#include "tests/unit/memory_byte_source.h"
#include "tests/unit/recording_console.h"
#include "tests/unit/scratch_dir.h"

namespace {

using testing_support::Bytes;
using testing_support::DistinctText;
using testing_support::IsoBuilder;

constexpr std::size_t kData = disc::kDataSize;

// A file of 300 sectors and one of 3, so that a write can cross the target's chunks of sectors.
Bytes BigIso() {
  IsoBuilder builder;
  builder.AddFile("SLUS_007.12", DistinctText(3 * kData - 100, 3));
  builder.AddFile("DATA\\TEXT.BIN", DistinctText(300 * kData, 4));
  return builder.Build();
}

Bytes ImageOf(const Bytes& iso, int mode) {
  return mode == 0 ? iso : testing_support::RawImageWithCodes(iso, mode);
}

// The image written to game.bin in a scratch folder and opened as a disc target.
struct OpenedFixture {
  testing_support::ScratchDir Dir;
  patcher::OpenedDisc Disc;
};

void OpenTarget(OpenedFixture& fixture, const Bytes& image, bool writable = true) {
  testing_support::WriteBytes(fixture.Dir.Path() / "game.bin", image);
  auto stream = platform::FileStream::Open(
      "game.bin", writable ? platform::FileAccess::ReadWrite : platform::FileAccess::Read,
      platform::FileShare::DenyNone, platform::FileDisposition::OpenExisting);
  ASSERT_TRUE(stream);
  disc::Result<patcher::OpenedDisc> disc = patcher::MakeDiscTarget(std::move(*stream), 0, writable);
  ASSERT_TRUE(disc) << disc::Describe(disc.Why());
  fixture.Disc = std::move(*disc);
}

Bytes FileBytes(const OpenedFixture& fixture) {
  return testing_support::ReadBytes(fixture.Dir.Path() / "game.bin");
}

class DiscTargetLayouts : public ::testing::TestWithParam<int> {};  // 0: ISO; 1, 2: raw mode

// A write of 70 sectors from the middle of one sector crosses the target's chunks: every sector
// it touches is as a fresh master of the new data would have it, every other one is left alone,
// and the data reads back through the target.
TEST_P(DiscTargetLayouts, WritesWholeSectorsAcrossChunksAndReadsThemBack) {
  const Bytes iso = BigIso();
  const Bytes before = ImageOf(iso, GetParam());
  OpenedFixture fixture;
  ASSERT_NO_FATAL_FAILURE(OpenTarget(fixture, before));
  patcher::Target& target = *fixture.Disc.Bytes;
  const auto size = target.Size();
  ASSERT_TRUE(size && *size);
  EXPECT_EQ(**size, static_cast<std::int64_t>(iso.size()));

  const std::int64_t at = 60 * kData + 1000;
  const Bytes written = DistinctText(70 * kData, 9);
  ASSERT_TRUE(target.Write(at, written.data(), static_cast<std::int64_t>(written.size())));
  ASSERT_TRUE(target.Flush());

  Bytes expectedIso = iso;
  std::copy(written.begin(), written.end(), expectedIso.begin() + at);
  EXPECT_EQ(FileBytes(fixture), ImageOf(expectedIso, GetParam()));
  Bytes read(written.size() + 10);
  ASSERT_TRUE(target.Read(at - 5, read.data(), static_cast<std::int64_t>(read.size())));
  EXPECT_TRUE(std::equal(read.begin(), read.end(), expectedIso.begin() + at - 5));
}

// Reads and writes beyond the disc's data are refused; the file is not touched.
TEST_P(DiscTargetLayouts, RefusesRangesBeyondTheData) {
  const Bytes before = ImageOf(BigIso(), GetParam());
  OpenedFixture fixture;
  ASSERT_NO_FATAL_FAILURE(OpenTarget(fixture, before));
  patcher::Target& target = *fixture.Disc.Bytes;
  const auto dataSize = static_cast<std::int64_t>(fixture.Disc.Image->DataSize());
  Bytes bytes(16, 0xEE);
  EXPECT_FALSE(target.Read(dataSize - 8, bytes.data(), 16));
  EXPECT_FALSE(target.Write(dataSize - 8, bytes.data(), 16));
  EXPECT_FALSE(target.Write(-1, bytes.data(), 1));
  EXPECT_EQ(FileBytes(fixture), before);
}

INSTANTIATE_TEST_SUITE_P(Layouts, DiscTargetLayouts, ::testing::Values(0, 1, 2));

// The sector's data byte at `at` changed, its codes left as they were.
Bytes Damaged(Bytes image, std::size_t lba, std::size_t at) {
  image[lba * disc::kRawSectorSize + 24 + at] ^= 0x01;
  return image;
}

// A sector whose codes do not match, a Form 2 sector and an empty one refuse reads and writes
// with words that name the sector; nothing is written.
TEST(DiscTarget, RefusesSectorsItCannotKeepRight) {
  const Bytes good = ImageOf(BigIso(), 2);
  Bytes form2 = good;
  form2[40 * disc::kRawSectorSize + 18] |= 0x20;  // submode: Form 2 (both copies)
  form2[40 * disc::kRawSectorSize + 22] |= 0x20;
  Bytes empty = good;
  empty[40 * disc::kRawSectorSize + 15] = 0;  // mode 0
  struct Case {
    const char* Name;
    Bytes Image;
    std::string Words;
  };
  const Case cases[] = {
      {"codes that do not match", Damaged(good, 40, 7), "LBA 40 (MSF 00:02:40): its stored EDC"},
      {"Form 2", form2, "LBA 40 (MSF 00:02:40) is a Mode 2 Form 2 sector"},
      {"empty", empty, "LBA 40 (MSF 00:02:40) is an empty sector"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.Name);
    OpenedFixture fixture;
    ASSERT_NO_FATAL_FAILURE(OpenTarget(fixture, c.Image));
    patcher::Target& target = *fixture.Disc.Bytes;
    // From the sector before on: the good sector is planned first, and still nothing is written.
    Bytes bytes(3 * kData, 0x5A);
    const platform::Result<void> read = target.Read(39 * kData, bytes.data(), 3 * kData);
    ASSERT_FALSE(read);
    EXPECT_NE(read.Error().message().find(c.Words), std::string::npos) << read.Error().message();
    const platform::Result<void> written = target.Write(39 * kData + 5, bytes.data(), 2 * kData);
    ASSERT_FALSE(written);
    EXPECT_NE(written.Error().message().find(c.Words), std::string::npos);
    EXPECT_EQ(FileBytes(fixture), c.Image);
  }
}

// The check pass reads every sector of a source's place on a disc, not only up to the first
// difference: a sector with wrong codes far behind it refuses the command before the prompt.
TEST(DiscTarget, TheCheckReadsEverySectorOfADifferingSource) {
  const Bytes image = Damaged(ImageOf(BigIso(), 2), 245, 7);
  OpenedFixture fixture;
  ASSERT_NO_FATAL_FAILURE(OpenTarget(fixture, image));
  testing_support::WriteBytes(fixture.Dir.Path() / "a.bin", Bytes(150 * kData, 0x5A));
  patcher::ResolvedTarget target;
  target.Name = "game.bin";
  target.ImageFile = "game.bin";
  target.Bytes = std::move(fixture.Disc.Bytes);
  target.Writable = true;
  patcher::PatchPlan plan;
  patcher::SourceEntry entry;
  entry.Name = "a.bin";
  entry.Offset = 100 * kData;  // differs at once; the damaged sector lies 145 sectors on
  plan.Sources.push_back(entry);
  testing_support::RecordingConsole console;
  patcher::RunContext run(console, {.BatchRequest = "0"});
  EventRecorder<patcher::CheckEvent> recorder;
  patcher::HeldSources held;
  const patcher::Step<patcher::CheckResult> result =
      patcher::CheckSources({run, plan, target}, {held}, recorder.Tell());
  ASSERT_TRUE(result.Ended());
  EXPECT_EQ(testing_support::FailureMessage(result.End()),
            "something was wrong with \"" + std::to_string(entry.Offset) + " a.bin\"");
  EXPECT_EQ(FileBytes(fixture), image);
}

TEST(DiscTarget, AReadOnlyImageIsReadNotWritten) {
  const Bytes image = ImageOf(BigIso(), 2);
  OpenedFixture fixture;
  ASSERT_NO_FATAL_FAILURE(OpenTarget(fixture, image, false));
  Bytes bytes(100);
  EXPECT_TRUE(fixture.Disc.Bytes->Read(30 * kData, bytes.data(), 100));
  const platform::Result<void> written = fixture.Disc.Bytes->Write(30 * kData, bytes.data(), 100);
  ASSERT_FALSE(written);
  EXPECT_EQ(written.Error(), std::make_error_code(std::errc::read_only_file_system));
  EXPECT_EQ(FileBytes(fixture), image);
}

// A raw sector torn by a cut-off write (new up to the cut, old after it) is mended by what the
// target held before the write, where its stored codes confirm it: a cut inside the data leaves
// them old, so the sector gets its old data back; a cut inside the codes leaves the data wholly
// new, which gets its codes; bytes from before that are wrong or missing leave the mix, with its
// codes, and count as such. A mend killed while it wrote the sector (the old sector up to a
// second cut over the torn one) is done again by the next.
TEST(DiscTarget, MendsATornSectorByWhatItHeldBefore) {
  static constexpr std::size_t kLba = 50;
  // The write: 1000 bytes inside the sector.
  static constexpr std::int64_t kAt = kLba * kData + 300;
  const Bytes newBytes = DistinctText(1000, 21);
  enum class Earlier { kRight, kWrong, kNone, kWrongThenRight };
  enum class Becomes { kOld, kNew, kMix };
  struct Case {
    const char* Name;
    int Mode;
    std::size_t Cut;      // in the raw sector: new before it, old from it on
    std::size_t MendCut;  // 0, or a mend killed there (before Cut): the old sector before it
    Earlier Known;
    Becomes Expected;
    std::int64_t GivenBack, LeftMixed;
  };
  const Case cases[] = {
      {"Form 1, cut in the data", 2, 24 + 700, 0, Earlier::kRight, Becomes::kOld, 1, 0},
      {"Mode 1, cut in the data", 1, 16 + 500, 0, Earlier::kRight, Becomes::kOld, 1, 0},
      {"cut in the codes", 2, 2200, 0, Earlier::kRight, Becomes::kNew, 0, 0},
      {"wrong bytes from before", 2, 24 + 700, 0, Earlier::kWrong, Becomes::kMix, 0, 1},
      {"no bytes from before", 2, 24 + 700, 0, Earlier::kNone, Becomes::kMix, 0, 1},
      {"the second that knows them", 2, 24 + 700, 0, Earlier::kWrongThenRight, Becomes::kOld, 1, 0},
      {"a mend killed in the data", 2, 24 + 700, 400, Earlier::kRight, Becomes::kOld, 1, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.Name);
    const Bytes iso = BigIso();
    const Bytes before = ImageOf(iso, c.Mode);
    Bytes patchedIso = iso;
    std::copy(newBytes.begin(), newBytes.end(), patchedIso.begin() + kAt);
    const Bytes after = ImageOf(patchedIso, c.Mode);
    const std::size_t start = kLba * disc::kRawSectorSize;
    Bytes torn = before;
    std::copy(after.begin() + static_cast<std::ptrdiff_t>(start),
              after.begin() + static_cast<std::ptrdiff_t>(start + c.Cut),
              torn.begin() + static_cast<std::ptrdiff_t>(start));
    const Bytes mixed = torn;  // the mix before any mend
    if (c.MendCut > 0) {
      std::copy(before.begin() + static_cast<std::ptrdiff_t>(start),
                before.begin() + static_cast<std::ptrdiff_t>(start + c.MendCut),
                torn.begin() + static_cast<std::ptrdiff_t>(start));
    }
    OpenedFixture fixture;
    ASSERT_NO_FATAL_FAILURE(OpenTarget(fixture, torn));

    const auto layOver = [&](const Bytes& source) {
      return [&source, &newBytes](std::int64_t address, std::span<unsigned char> data) {
        const std::int64_t from = std::max(address, kAt);
        const std::int64_t to = std::min(address + static_cast<std::int64_t>(data.size()),
                                         kAt + static_cast<std::int64_t>(newBytes.size()));
        if (from >= to) return false;
        std::copy(source.begin() + from, source.begin() + to, data.begin() + (from - address));
        return true;
      };
    };
    const Bytes wrongIso = DistinctText(iso.size(), 77);
    std::vector<patcher::EarlierBytes> earlier;
    if (c.Known == Earlier::kWrong || c.Known == Earlier::kWrongThenRight) {
      earlier.emplace_back(layOver(wrongIso));
    }
    if (c.Known == Earlier::kRight || c.Known == Earlier::kWrongThenRight) {
      earlier.emplace_back(layOver(iso));
    }
    const platform::Result<patcher::MendedUnits> mended =
        fixture.Disc.Bytes->Mend(kAt - 1000, 3000, earlier);
    ASSERT_TRUE(mended);
    EXPECT_EQ(mended->Units, 1);
    EXPECT_EQ(mended->GivenBack, c.GivenBack);
    EXPECT_EQ(mended->LeftMixed, c.LeftMixed);

    Bytes expected = c.Expected == Becomes::kOld ? before : after;
    if (c.Expected == Becomes::kMix) {
      expected = before;
      disc::RawSector sector;
      std::copy_n(mixed.begin() + static_cast<std::ptrdiff_t>(start), sector.size(),
                  sector.begin());
      disc::WriteCodes(sector, disc::SectorKind::Mode2Form1);
      std::copy(sector.begin(), sector.end(),
                expected.begin() + static_cast<std::ptrdiff_t>(start));
    }
    EXPECT_EQ(FileBytes(fixture), expected);
    const platform::Result<patcher::MendedUnits> again =
        fixture.Disc.Bytes->Mend(kAt - 1000, 3000, earlier);
    ASSERT_TRUE(again);
    EXPECT_EQ(again->Units, 0);  // whole now: nothing more to mend
  }
}

// Sources placed by the files that the offset argument and the lines name.
TEST(DiscPlaces, OffsetsCountFromTheFilesTheyName) {
  Bytes image = BigIso();
  testing_support::MemoryByteFile file(image);
  const disc::Result<disc::DiscImage> disc = disc::DiscImage::Open(file);
  ASSERT_TRUE(disc);
  const disc::Result<disc::DiscFile> text = disc::FindFile(*disc, "DATA/TEXT.BIN");
  const disc::Result<disc::DiscFile> exe = disc::FindFile(*disc, "SLUS_007.12");
  ASSERT_TRUE(text && exe);
  const auto textStart = static_cast<std::int64_t>(text->DataOffset());
  const auto exeStart = static_cast<std::int64_t>(exe->DataOffset());

  patcher::PatchPlan plan;
  plan.BaseFile = "data\\text.bin;1";
  plan.Sources.resize(2);
  plan.Sources[0].Offset = 0x10;
  plan.Sources[1].Offset = 0x100;
  plan.Sources[1].DiscFile = "slus_007.12";
  ASSERT_FALSE(patcher::PlaceSourcesOnDisc(*disc, plan));
  EXPECT_EQ(plan.BaseOffset, textStart);
  EXPECT_EQ(plan.TargetAddress(plan.Sources[0]), textStart + 0x10);
  EXPECT_EQ(plan.TargetAddress(plan.Sources[1]), exeStart + 0x100);
  ASSERT_TRUE(plan.Sources[0].Within && plan.Sources[1].Within);
  EXPECT_EQ(plan.Sources[0].Within->Path, "DATA/TEXT.BIN");
  EXPECT_EQ(plan.Sources[0].Within->Size, static_cast<std::int64_t>(text->Size));
  EXPECT_EQ(plan.Sources[1].Within->Start, exeStart);

  // A number as the offset argument: a line without a file has no file to stay in.
  patcher::PatchPlan numbered;
  numbered.BaseOffset = 100;
  numbered.Sources.resize(2);
  numbered.Sources[1].DiscFile = "SLUS_007.12";
  ASSERT_FALSE(patcher::PlaceSourcesOnDisc(*disc, numbered));
  EXPECT_EQ(numbered.TargetAddress(numbered.Sources[0]), 100);
  EXPECT_FALSE(numbered.Sources[0].Within);
  EXPECT_EQ(numbered.TargetAddress(numbered.Sources[1]), exeStart);
}

TEST(DiscPlaces, APathThatIsNoFileOfTheDiscIsNamed) {
  Bytes image = BigIso();
  testing_support::MemoryByteFile file(image);
  const disc::Result<disc::DiscImage> disc = disc::DiscImage::Open(file);
  ASSERT_TRUE(disc);
  patcher::PatchPlan base;
  base.BaseFile = "DATA/NOPE.BIN";
  base.Sources.resize(1);
  const auto unplacedBase = patcher::PlaceSourcesOnDisc(*disc, base);
  ASSERT_TRUE(unplacedBase);
  EXPECT_EQ(unplacedBase->Path, "DATA/NOPE.BIN");
  EXPECT_EQ(unplacedBase->Why.Error, disc::DiscError::kNotOnDisc);

  patcher::PatchPlan line;
  line.Sources.resize(1);
  line.Sources[0].DiscFile = "DATA";
  const auto unplacedLine = patcher::PlaceSourcesOnDisc(*disc, line);
  ASSERT_TRUE(unplacedLine);
  EXPECT_EQ(unplacedLine->Why.Error, disc::DiscError::kIsDirectory);

  patcher::PatchPlan far;
  far.Sources.resize(1);
  far.Sources[0].DiscFile = "DATA/TEXT.BIN";
  far.Sources[0].Offset = std::numeric_limits<std::int64_t>::max();
  const auto unplacedFar = patcher::PlaceSourcesOnDisc(*disc, far);
  ASSERT_TRUE(unplacedFar);
  EXPECT_EQ(unplacedFar->Why.Error, disc::DiscError::kRangePastFile);
}

// --disc counts wherever it stands; the other arguments keep their places.
TEST(DiscOption, CountsAnywhereOnTheCommandLine) {
  const std::vector<std::vector<std::string>> lines = {
      {"--disc", "p.txt", "DATA/TEXT.BIN", "game.cue", "*"},
      {"p.txt", "--disc", "DATA/TEXT.BIN", "game.cue", "*"},
      {"p.txt", "DATA/TEXT.BIN", "game.cue", "--disc", "*"},
      {"p.txt", "DATA/TEXT.BIN", "game.cue", "*", "--disc"},
  };
  for (const auto& line : lines) {
    const patcher::RunOptions options = patcher::ReadRunOptions(line);
    EXPECT_TRUE(options.Disc);
    EXPECT_EQ(options.PatchArg, "p.txt");
    EXPECT_EQ(options.OffsetArg, "DATA/TEXT.BIN");
    EXPECT_EQ(options.TargetArg, "game.cue");
    EXPECT_EQ(options.BatchRequest, "*");
  }
  EXPECT_FALSE(patcher::ReadRunOptions({"p.txt", "0", "./game.bin"}).Disc);
  EXPECT_EQ(patcher::PositionalArguments({"--disc", "--help"}), std::vector<std::string>{"--help"});
}

// With --disc a line's offset may name a file ("PATH:offset"); without, that is no number.
TEST(DiscOption, PatchLinesNameFilesOnlyOnADisc) {
  testing_support::ScratchDir dir;
  dir.Write("a.bin", "x");
  dir.Write("defs.txt", "DATA/TEXT.BIN:1A0h a.bin\n");
  for (const bool discRun : {true, false}) {
    testing_support::RecordingConsole console;
    patcher::RunContext run(console, patcher::RunOptions{.Disc = discRun});
    auto file = platform::TextFileReader::Open("defs.txt");
    ASSERT_TRUE(file);
    std::vector<patcher::SourceEntry> sources;
    const patcher::Ending ending = patcher::ReadDefinitions(run, **file, sources, false);
    if (discRun) {
      ASSERT_FALSE(ending);
      ASSERT_EQ(sources.size(), 1u);
      EXPECT_EQ(sources[0].DiscFile, "DATA/TEXT.BIN");
      EXPECT_EQ(sources[0].Offset, 0x1A0);
    } else {
      EXPECT_TRUE(ending) << "an offset with a colon is no number";
    }
  }
}

// Two patches must name the same files, not only the same numbers.
TEST(DiscOption, TwoPatchesNameTheSameFiles) {
  testing_support::ScratchDir dir;
  dir.Write("a.bin", "x");
  dir.Write("one.txt", "DATA/TEXT.BIN:10h a.bin\n");
  dir.Write("two.txt", "SLUS_007.12:10h a.bin\n");
  testing_support::RecordingConsole console;
  patcher::RunContext run(console, patcher::RunOptions{.Disc = true});
  std::vector<patcher::SourceEntry> sources;
  auto one = platform::TextFileReader::Open("one.txt");
  ASSERT_TRUE(one);
  ASSERT_FALSE(patcher::ReadDefinitions(run, **one, sources, false));
  auto two = platform::TextFileReader::Open("two.txt");
  ASSERT_TRUE(two);
  EXPECT_TRUE(patcher::ReadDefinitions(run, **two, sources, true));
}

}  // namespace
