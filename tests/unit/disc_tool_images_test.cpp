// The disc library on images that tools not ours wrote (vcdxbuild's raw Mode 2 images with Form 1
// and Form 2 sectors and their codes, genisoimage's ISO images), checked against libcdio's
// readers. Raw images of genisoimage's file systems are wrapped here, with their codes, where no
// tool writes them.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "disc/disc_image.h"
#include "disc/image_file.h"
#include "disc/iso9660.h"
#include "tests/unit/cd_image_builder.h"
#include "tests/unit/disc_tools.h"
#include "tests/unit/memory_byte_source.h"
#include "tests/unit/scratch_dir.h"

namespace {

namespace fs = std::filesystem;
using disc::DiscError;
using disc::DiscImage;
using testing_support::Bytes;
using testing_support::DistinctText;
using testing_support::ReadBytes;

// The same map is the input of the image builders and the expected value of the read-back test, so
// what goes in is what must come out. TEXT.BIN's 10000 bytes take five sectors of 2048 data bytes,
// the last partly filled, which gives the write test room to cross sector boundaries.
const std::map<std::string, Bytes>& DiscFiles() {
  static const std::map<std::string, Bytes> files = {
      {"DATA/TEXT.BIN", DistinctText(10000, 3)},
      {"SLUS_007.12", DistinctText(3000, 4)},
  };
  return files;
}

enum class Kind { VideoCd, RawMode2, RawMode1, Iso };

// Name becomes the suffix of the generated test names, so it has to stay unique and made of
// letters, digits or underscores, as GoogleTest demands.
struct ToolCase {
  const char* Name;
  Kind Image;
};

// The image of a case in `folder`, by the name the readers take it (its .cue, or the .iso); empty
// with the reason in `why` where it cannot be made.
std::string MakeImage(const fs::path& folder, Kind kind, std::string& why) {
  // This branch needs vcdxbuild alone and returns early; the other three kinds all start from one
  // ISO image by genisoimage.
  if (kind == Kind::VideoCd) {
    why = testing_support::MissingTool({testing_support::kVcdxbuild});
    if (!why.empty()) return {};
    why = testing_support::BuildVideoCd(folder, DiscFiles());
    return why.empty() ? "videocd.cue" : "";
  }
  why = testing_support::MissingTool({testing_support::kGenisoimage});
  if (!why.empty()) return {};
  for (const auto& [path, contents] : DiscFiles()) {
    // WriteBytes creates the parent folders, so tree/DATA exists before genisoimage is pointed at
    // the tree.
    testing_support::WriteBytes(folder / "tree" / path, contents);
  }
  if (!testing_support::RunTool(folder,
                                testing_support::Quoted(testing_support::kGenisoimage.Program) +
                                    " -quiet -sysid PLAYSTATION -V GAME -o game.iso tree",
                                folder / "genisoimage.log")) {
    why = testing_support::TextOf(folder / "genisoimage.log");
    return {};
  }
  if (kind == Kind::Iso) return "game.iso";
  // Iso has already returned, so whatever is not RawMode1 here is RawMode2. The same number picks
  // both the sector layout and the track mode in the cue sheet, which have to agree.
  const int mode = kind == Kind::RawMode1 ? 1 : 2;
  testing_support::WriteBytes(folder / "game.bin", testing_support::RawImageWithCodes(
                                                       ReadBytes(folder / "game.iso"), mode));
  std::ofstream(folder / "game.cue")
      << testing_support::CueFor("game.bin", mode == 1 ? "MODE1/2352" : "MODE2/2352");
  return "game.cue";
}

class ToolImage : public ::testing::TestWithParam<ToolCase> {
 protected:
  void SetUp() override {
    std::string why =
        testing_support::MissingTool({testing_support::kCdInfo, testing_support::kCdRead,
                                      testing_support::kIsoInfo, testing_support::kIsoRead});
    // An image is only built once the four reading tools are known to exist. Otherwise name_ stays
    // empty, so a missing tool and a failed build both end in the skip below, with the reason in
    // `why`.
    if (why.empty()) name_ = MakeImage(scratch_.Path(), GetParam().Image, why);
    if (name_.empty()) GTEST_SKIP() << why;
  }

  // Every sector's stored codes match its data; the number of sectors of each kind.
  std::map<disc::SectorKind, std::size_t> CheckEverySector(const DiscImage& image) {
    std::map<disc::SectorKind, std::size_t> kinds;
    for (std::uint64_t lba = 0; lba < image.SectorCount(); ++lba) {
      const disc::Result<disc::SectorKind> kind = image.KindOf(lba);
      if (!kind) {
        // The ASSERT macros need a function that returns void, so a sector of unknown kind is
        // recorded as a failure here and the scan goes on with the next one.
        ADD_FAILURE() << disc::Describe(kind.Why());
        continue;
      }
      ++kinds[*kind];
      // Plain sectors are counted but go no further: the code check is for raw sectors.
      if (*kind == disc::SectorKind::Plain) continue;
      const disc::Result<Bytes> raw = image.ReadRaw(lba);
      disc::RawSector sector{};
      std::copy(raw->begin(), raw->end(), sector.begin());
      const disc::Result<void> right = disc::CheckCodes(sector, *kind, lba);
      EXPECT_TRUE(right) << disc::Describe(right.Why());
    }
    return kinds;
  }

  testing_support::ScratchDir scratch_;
  // A bare file name such as "game.cue", without the scratch folder; code that needs a full path
  // joins it to scratch_.Path().
  std::string name_;
};

TEST_P(ToolImage, ListingAgreesWithLibcdio) {
  const auto listed = testing_support::ListedFiles(scratch_.Path(), name_);
  // ListedFiles returns an empty map when its tool fails, and the loops below would then compare
  // nothing. Asking for one known file first rules that out.
  ASSERT_EQ(listed.count("DATA/TEXT.BIN"), 1u) << testing_support::TextOf("listing.log");
  disc::Result<disc::OpenedImage> opened = disc::OpenImage(name_);
  ASSERT_TRUE(opened) << disc::Describe(opened.Why());
  const disc::Result<DiscImage> image = DiscImage::Open(*opened->File);
  ASSERT_TRUE(image);
  for (const auto& [path, file] : listed) {
    std::string lower = path;
    for (char& c : lower) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    // Each file is looked up as listed and as, for example, "data/text.bin;1", so the lookup has
    // to ignore case and accept the ISO 9660 version suffix.
    for (const std::string& spelling : {path, lower + ";1"}) {
      const disc::Result<disc::DiscFile> found = disc::FindFile(*image, spelling);
      ASSERT_TRUE(found) << spelling << ": " << disc::Describe(found.Why());
      EXPECT_EQ(found->Lba, file.Lsn) << spelling;
      EXPECT_EQ(found->Size, file.Size) << spelling;
    }
  }
  // The lookups above only prove that listed files can be found. Comparing whole sets also catches
  // a file that the walk misses or one that it reports without libcdio knowing it; directories are
  // dropped because the listing has none.
  std::set<std::string> walked;
  ASSERT_TRUE(disc::WalkFiles(*image, [&](const disc::DiscFile& file) {
    if (!file.Directory) walked.insert(file.Path);
  }));
  std::set<std::string> expected;
  for (const auto& [path, file] : listed) expected.insert(path);
  EXPECT_EQ(walked, expected);
}

// Patches TEXT.BIN through a plan and a write, then judges the stored image in three ways: nothing
// outside the touched sectors changed, every sector's codes still fit, and libcdio extracts the
// patched contents.
TEST_P(ToolImage, WriteKeepsEveryCodeRightAndLibcdioReadsItBack) {
  const Bytes before =
      ReadBytes(scratch_.Path() /
                (name_.ends_with(".cue") ? name_.substr(0, name_.size() - 3) + "bin" : name_));
  Bytes expected = DiscFiles().at("DATA/TEXT.BIN");
  const Bytes patch(3000, 0xE7);  // across two sector boundaries
  std::copy(patch.begin(), patch.end(), expected.begin() + 2000);
  // Declared outside the block because the sector range and the cd-read command need it after the
  // image is closed.
  std::uint64_t lba = 0;
  {
    // The block ends the life of the writable image before its bytes are read back and before
    // another program opens it.
    disc::Result<disc::OpenedImage> opened =
        disc::OpenImage(name_, platform::FileAccess::ReadWrite, platform::FileShare::DenyWrite);
    ASSERT_TRUE(opened) << disc::Describe(opened.Why());
    const disc::Result<DiscImage> image = DiscImage::Open(*opened->File);
    ASSERT_TRUE(image);
    const disc::Result<disc::DiscFile> file = disc::FindFile(*image, "DATA\\TEXT.BIN");
    ASSERT_TRUE(file);
    lba = file->Lba;
    const disc::Result<std::uint64_t> at = disc::DataOffsetIn(*file, 2000, patch.size());
    ASSERT_TRUE(at);
    const disc::Result<disc::WritePlan> plan = image->PlanWrite(*at, patch);
    ASSERT_TRUE(plan) << disc::Describe(plan.Why());
    // Bytes 2000-2047 fall in the first sector (48 bytes), 2048-4095 fill the second and 4096-4999
    // fall in the third (904 bytes), 3000 in all.
    EXPECT_EQ(plan->Sectors.size(), 3u);
    ASSERT_TRUE(image->Write(*plan));
  }
  const fs::path stored =
      name_.ends_with(".cue") ? name_.substr(0, name_.size() - 3) + "bin" : name_;
  const Bytes after = ReadBytes(scratch_.Path() / stored);
  // The comparisons below walk `before` with offsets taken from `after`, so equal sizes are a
  // precondition for them and not just a check.
  ASSERT_EQ(after.size(), before.size());
  const std::size_t raw = name_.ends_with(".iso") ? 2048 : 2352;
  const std::size_t first = (lba + 0) * raw;
  const std::size_t last = (lba + 3) * raw;  // bytes 2000-4999 lie in the file's sectors 0-2
  // Only whole sectors outside the patch are compared, since in a raw image the codes of the three
  // patched sectors change along with their data.
  EXPECT_TRUE(std::equal(after.begin(), after.begin() + static_cast<long>(first), before.begin()));
  EXPECT_TRUE(std::equal(after.begin() + static_cast<long>(last), after.end(),
                         before.begin() + static_cast<long>(last)));

  testing_support::MemoryByteSource source(after);
  const disc::Result<DiscImage> image = DiscImage::Open(source);
  ASSERT_TRUE(image);
  const auto kinds = CheckEverySector(*image);
  // Makes sure that the scan met Form 2 sectors at all; without them the check of their codes
  // would have passed without testing anything.
  if (GetParam().Image == Kind::VideoCd) {
    EXPECT_GT(kinds.count(disc::SectorKind::Mode2Form2), 0u);
  }

  // iso-read extracts by path, while cd-read takes a first sector and a count: five sectors give 5
  // x 2048 = 10240 bytes, enough for the file's 10000.
  const std::string read = GetParam().Image == Kind::Iso
                               ? testing_support::Quoted(testing_support::kIsoRead.Program) +
                                     " -i game.iso -e /data/text.bin -o read.bin"
                               : testing_support::Quoted(testing_support::kCdRead.Program) +
                                     " --no-header -c " + name_ + " -m " +
                                     (GetParam().Image == Kind::RawMode1 ? "m1f1" : "m2f1") +
                                     " -s " + std::to_string(lba) + " -n 5 -o read.bin";
  ASSERT_TRUE(testing_support::RunTool(scratch_.Path(), read, scratch_.Path() / "read.log"))
      << testing_support::TextOf(scratch_.Path() / "read.log");
  Bytes readBack = ReadBytes(scratch_.Path() / "read.bin");
  // This has to come before the resize, which would pad a short read with zeros. A longer one,
  // such as cd-read's 10240 bytes, loses the 240 bytes past the end of the file.
  ASSERT_GE(readBack.size(), expected.size());
  readBack.resize(expected.size());
  EXPECT_EQ(readBack, expected);
}

// Each of the four images runs through both ToolImage tests, and the last argument names the runs
// after ToolCase::Name.
INSTANTIATE_TEST_SUITE_P(Images, ToolImage,
                         ::testing::Values(ToolCase{"Vcdxbuild", Kind::VideoCd},
                                           ToolCase{"GenisoimageRawMode2", Kind::RawMode2},
                                           ToolCase{"GenisoimageRawMode1", Kind::RawMode1},
                                           ToolCase{"GenisoimageIso", Kind::Iso}),
                         [](const auto& tested) { return std::string(tested.param.Name); });

// Needs vcdxbuild but none of libcdio's tools, and holds the whole raw image in memory, so tests
// can take sectors apart or damage a copy without touching the file.
class VideoCd : public ::testing::Test {
 protected:
  void SetUp() override {
    std::string why = testing_support::MissingTool({testing_support::kVcdxbuild});
    if (why.empty()) why = testing_support::BuildVideoCd(scratch_.Path(), DiscFiles());
    if (!why.empty()) GTEST_SKIP() << why;
    image_ = ReadBytes(scratch_.Path() / "videocd.bin");
  }
  testing_support::ScratchDir scratch_;
  Bytes image_;
};

// vcdxbuild computed these codes: ours must be the same bytes, for every sector.
TEST_F(VideoCd, OurCodesAreTheToolsInEverySector) {
  std::map<disc::SectorKind, std::size_t> kinds;
  for (std::size_t at = 0; at + disc::kRawSectorSize <= image_.size(); at += disc::kRawSectorSize) {
    const std::uint64_t lba = at / disc::kRawSectorSize;
    disc::RawSector stored{};
    std::copy(image_.begin() + static_cast<long>(at),
              image_.begin() + static_cast<long>(at + stored.size()), stored.begin());
    const disc::Result<disc::SectorKind> kind = disc::KindOf(stored, lba);
    ASSERT_TRUE(kind) << disc::Describe(kind.Why());
    ++kinds[*kind];
    EXPECT_TRUE(disc::CheckCodes(stored, *kind, lba)) << lba;
    disc::RawSector ours = stored;
    // The EDC of a Form 2 sector is optional and zero when left out. Such a sector must stay zero
    // there, so WriteCodes is not called for it.
    const bool edcWritten =
        *kind != disc::SectorKind::Mode2Form2 || disc::LittleEndian32(stored.data() + 2348) != 0;
    // Clearing the codes first means that a match can only come from WriteCodes, not from bytes
    // copied with the sector. They start after 12 sync, 4 header and 8 subheader bytes plus the
    // data: 24 + 2048 = 2072 for Form 1, 24 + 2324 = 2348 for Form 2. A Mode 1 sector would need
    // another offset.
    std::fill(ours.begin() + (*kind == disc::SectorKind::Mode2Form2 ? 2348 : 2072), ours.end(), 0);
    if (edcWritten) disc::WriteCodes(ours, *kind);
    EXPECT_EQ(ours, stored) << "sector " << lba;
  }
  // Lower bounds that keep the loop from passing on an image with few or no sectors of either
  // form.
  EXPECT_GT(kinds[disc::SectorKind::Mode2Form1], 150u);
  EXPECT_GT(kinds[disc::SectorKind::Mode2Form2], 100u);
}

// Each refusal leaves every byte of the image as it was.
TEST_F(VideoCd, RefusalsWriteNothing) {
  struct Refusal {
    const char* Name;
    const char* Path;
    std::uint64_t Offset;
    std::size_t Count;
    DiscError Error;
  };
  // The second case ends at 9990 + 11 = 10001, one byte past the file. The last writes bytes
  // 4000-4199, which share a sector with the damaged byte 2548 without covering it, so the codes
  // of the whole sector decide.
  const Refusal cases[] = {
      {"a Form 2 file", "MPEGAV/AVSEQ01.DAT", 0, 16, DiscError::kForm2Sector},
      {"beyond its file", "DATA/TEXT.BIN", 9990, 11, DiscError::kRangePastFile},
      {"not on the disc", "DATA/NONE.BIN", 0, 1, DiscError::kNotOnDisc},
      {"a sector with wrong codes", "DATA/TEXT.BIN", 4000, 200, DiscError::kCodesWrong},
  };
  for (const Refusal& c : cases) {
    // Each case works on its own copy, so damage done for one never reaches the next.
    Bytes image = image_;
    testing_support::MemoryByteFile file(image);
    const disc::Result<DiscImage> view = DiscImage::Open(file);
    ASSERT_TRUE(view);
    const disc::Result<disc::DiscFile> text = disc::FindFile(*view, "DATA/TEXT.BIN");
    ASSERT_TRUE(text);
    // Flips one bit and leaves the stored codes alone, so they no longer fit the sector. The 24
    // skips sync, header and subheader. All cases get this damage, but only the last one plans a
    // write to that sector.
    image[(text->Lba + 1) * disc::kRawSectorSize + 24 + 500] ^= 0x10;  // a byte of data 2548
    // Taken after the damage, so the comparison below shows only what the refused plan itself
    // might have changed.
    const Bytes damaged = image;
    const Bytes bytes(c.Count, 0x42);
    const disc::Result<disc::DiscFile> target = disc::FindFile(*view, c.Path);
    // The first failure is carried on through lookup, offset and plan, so plan.Why() holds the
    // reason whichever step refused.
    const disc::Result<std::uint64_t> at = target ? disc::DataOffsetIn(*target, c.Offset, c.Count)
                                                  : disc::Result<std::uint64_t>(target.Why());
    const disc::Result<disc::WritePlan> plan =
        at ? view->PlanWrite(*at, bytes) : disc::Result<disc::WritePlan>(at.Why());
    ASSERT_FALSE(plan) << c.Name;
    EXPECT_EQ(plan.Why().Error, c.Error) << c.Name << ": " << disc::Describe(plan.Why());
    EXPECT_EQ(image, damaged) << c.Name;
    // Also catches a write that stored the same bytes again, which comparing contents cannot show.
    EXPECT_EQ(file.Writes(), 0u) << c.Name;
    if (c.Error == DiscError::kCodesWrong) {
      // The error has to point at the damaged sector, the file's second, both as a number and as
      // MSF time in the text.
      EXPECT_EQ(plan.Why().Lba, text->Lba + 1);
      EXPECT_NE(disc::Describe(plan.Why()).find("MSF " + disc::Msf(text->Lba + 1)),
                std::string::npos);
    }
    if (c.Error == DiscError::kForm2Sector) {
      Bytes read(16);
      // Reading at the same offset has to be refused for the same reason as planning a write
      // there.
      const disc::Result<void> refused = view->Read(*at, read);
      ASSERT_FALSE(refused);
      EXPECT_EQ(refused.Why().Error, DiscError::kForm2Sector);
    }
  }
}

}  // namespace
