// The disc library on images made in memory: layouts, the data view's reads and planned writes,
// refusals of sectors, ISO 9660 lookups and malformed structures, .cue sheets and compressed
// images. The images that other tools write are in disc_tool_images_test.cpp.
#include "disc/disc_image.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "disc/compressed.h"
#include "disc/cue_sheet.h"
#include "disc/image_file.h"
#include "disc/iso9660.h"
#include "tests/unit/cd_image_builder.h"
#include "tests/unit/memory_byte_source.h"
#include "tests/unit/scratch_dir.h"

namespace {

using disc::DiscError;
using disc::DiscImage;
using testing_support::Bytes;
using testing_support::DistinctText;
using testing_support::IsoBuilder;
using testing_support::MemoryByteFile;

// Files that cross sector boundaries, in a folder and in the root.
Bytes SampleIso() {
  // Neither size is a multiple of 2048, so both files end inside a sector: 5000 bytes take three
  // sectors and 7000 take four.
  IsoBuilder builder;
  builder.AddFile("SLUS_007.12", DistinctText(5000, 1));
  builder.AddFile("DATA\\TEXT.BIN", DistinctText(7000, 2));
  return builder.Build();
}

struct LayoutCase {
  const char* Name;
  int Mode;  // 0: ISO image, 1 or 2: raw sectors of that mode
};

// The raw images carry the same 2048 data bytes per sector as the ISO image, so a test can work
// out its expected data from the ISO image whatever the layout.
Bytes ImageOf(const Bytes& iso, int mode) {
  return mode == 0 ? iso : testing_support::RawImageWithCodes(iso, mode);
}

// Each TEST_P below runs once per layout listed at INSTANTIATE_TEST_SUITE_P, and positions given
// to the view count data bytes, not raw bytes.
class DataView : public ::testing::TestWithParam<LayoutCase> {};

TEST_P(DataView, ReadsTheDataAcrossSectors) {
  const Bytes iso = SampleIso();
  Bytes image = ImageOf(iso, GetParam().Mode);
  MemoryByteFile file(image);
  const disc::Result<DiscImage> disc = DiscImage::Open(file);
  ASSERT_TRUE(disc) << disc::Describe(disc.Why());
  EXPECT_EQ(disc->SectorCount(), iso.size() / 2048);
  EXPECT_EQ(disc->SectorLayout(),
            GetParam().Mode == 0 ? disc::Layout::Iso2048 : disc::Layout::Raw2352);
  // The second range starts 2000 bytes into sector 19 and takes 48 bytes there, 2048 each from
  // sectors 20 and 21, and 356 from sector 22. The third ends exactly at the image's end, and the
  // empty one must succeed.
  for (const auto& [offset, count] : {std::pair<std::size_t, std::size_t>{0, 2048},
                                      {19 * 2048 + 2000, 4500},
                                      {iso.size() - 10, 10},
                                      {100, 0}}) {
    Bytes read(count);
    ASSERT_TRUE(disc->Read(offset, read)) << offset;
    EXPECT_TRUE(std::equal(read.begin(), read.end(), iso.begin() + static_cast<long>(offset)))
        << offset;
  }
  // Eleven bytes from ten before the end reach one byte too far, and the read is refused as a
  // whole instead of being cut short. The end named in the message is exclusive, hence size + 1.
  Bytes beyond(11);
  const disc::Result<void> past = disc->Read(iso.size() - 10, beyond);
  ASSERT_FALSE(past);
  EXPECT_EQ(past.Why().Error, DiscError::kRangePastImage);
  EXPECT_EQ(disc::Describe(past.Why()), "the data bytes " + std::to_string(iso.size() - 10) +
                                            " to " + std::to_string(iso.size() + 1) +
                                            " lie beyond the image's " +
                                            std::to_string(iso.size()) + " data bytes");
}

TEST_P(DataView, WritesOnlyTheTouchedSectorsWithCodesAfresh) {
  const Bytes iso = SampleIso();
  const Bytes before = ImageOf(iso, GetParam().Mode);
  Bytes image = before;
  // The file works on `image` itself and not on a copy: the comparisons below read `image` to see
  // what Write did. It must therefore outlive `file`.
  MemoryByteFile file(image);
  const disc::Result<DiscImage> disc = DiscImage::Open(file);
  ASSERT_TRUE(disc);
  // Two pieces in one sector, the second overlapping the first, and one across two sectors.
  const Bytes first(100, 0xAA);
  const Bytes second(10, 0xBB);
  const Bytes across(300, 0xCC);
  // Sector 20 is the first sector of SLUS_007.12, so the pieces fall on file data and leave the
  // volume and directory sectors alone.
  const std::uint64_t base = 20 * 2048;
  // The first piece covers bytes 10 to 109 of sector 20 and the second bytes 50 to 59 inside it.
  // The third starts at byte 2000 of sector 21, puts 48 bytes there and the other 252 into sector
  // 22.
  const disc::DataPiece pieces[] = {
      {base + 10, first}, {base + 50, second}, {base + 2048 + 2000, across}};
  const disc::Result<disc::WritePlan> plan = disc->PlanWrite(pieces);
  ASSERT_TRUE(plan) << disc::Describe(plan.Why());
  // Three pieces also make three sectors, but not one for one: the first two share sector 20, and
  // the third needs both 21 and 22.
  ASSERT_EQ(plan->Sectors.size(), 3u);
  EXPECT_EQ(plan->Sectors[0].Lba, 20u);
  EXPECT_EQ(plan->Sectors[2].Lba, 22u);
  EXPECT_EQ(plan->Sectors[1].RawOffset, 21 * disc->RawSectorSize());
  EXPECT_EQ(image, before) << "a plan writes nothing";
  ASSERT_TRUE(disc->Write(*plan));
  // One write per planned sector, so the overlapping pieces were merged before they reached the
  // file.
  EXPECT_EQ(file.Writes(), 3u);

  // The pieces are applied in the order they were given, so where they overlap the second one's
  // 0xBB wins. The plan has to keep that order too.
  Bytes expected = iso;
  std::copy(first.begin(), first.end(), expected.begin() + static_cast<long>(base + 10));
  std::copy(second.begin(), second.end(), expected.begin() + static_cast<long>(base + 50));
  std::copy(across.begin(), across.end(), expected.begin() + static_cast<long>(base + 4048));
  // Building the whole image again from the changed data gives the codes that a correct write must
  // have stored, so a stale code in any of the three sectors shows up here.
  const Bytes wanted = ImageOf(expected, GetParam().Mode);
  EXPECT_EQ(image, wanted) << "data, codes, sync, header and subheader as a fresh master's";
  const std::size_t raw = disc->RawSectorSize();
  // Sectors 0 to 19 and those from 23 on are compared with the bytes from before the write, which
  // does not depend on how the builder computes codes.
  EXPECT_TRUE(
      std::equal(image.begin(), image.begin() + static_cast<long>(20 * raw), before.begin()));
  EXPECT_TRUE(std::equal(image.begin() + static_cast<long>(23 * raw), image.end(),
                         before.begin() + static_cast<long>(23 * raw)));
}

TEST_P(DataView, NamesTheRawBytesThatARangeTouches) {
  Bytes image = ImageOf(SampleIso(), GetParam().Mode);
  MemoryByteFile file(image);
  const disc::Result<DiscImage> disc = DiscImage::Open(file);
  ASSERT_TRUE(disc);
  // The range starts 8 bytes before the end of sector 5 and is 2068 bytes long: 8 bytes in sector
  // 5, all 2048 of sector 6 and 12 in sector 7.
  const auto touched = disc->Touched(5 * 2048 + 2040, 2048 + 20);
  ASSERT_TRUE(touched);
  ASSERT_EQ(touched->size(), 3u);
  const std::size_t raw = disc->RawSectorSize();
  const std::size_t counts[] = {8, 2048, 12};
  for (std::size_t i = 0; i < 3; ++i) {
    EXPECT_EQ((*touched)[i].Lba, 5 + i);
    // RawOffset is where the whole sector starts in the file, sync and header included. First and
    // Count are measured within the sector's 2048 data bytes, so they are the same for all
    // layouts.
    EXPECT_EQ((*touched)[i].RawOffset, (5 + i) * raw);
    EXPECT_EQ((*touched)[i].RawSize, raw);
    EXPECT_EQ((*touched)[i].Count, counts[i]);
  }
  EXPECT_EQ((*touched)[0].First, 2040u);
  EXPECT_EQ((*touched)[1].First, 0u);
}

// The last argument gives each run a readable suffix. Google Test requires these names to be
// unique and made of letters, digits and underscores.
INSTANTIATE_TEST_SUITE_P(Layouts, DataView,
                         ::testing::Values(LayoutCase{"Iso", 0}, LayoutCase{"RawMode1", 1},
                                           LayoutCase{"RawMode2", 2}),
                         [](const auto& tested) { return std::string(tested.param.Name); });

TEST(DiscLayout, IsToldFromTheSectorsAndDescribed) {
  const Bytes iso = SampleIso();
  const std::pair<Bytes, std::string> cases[] = {
      {iso, "ISO 9660 image of 2048-byte sectors"},
      {testing_support::RawImage(iso, 1), "raw image of 2352-byte sectors, Mode 1"},
      {testing_support::RawImage(iso, 2), "raw image of 2352-byte sectors, Mode 2"},
  };
  for (const auto& [bytes, words] : cases) {
    // The table entry is const, while the file needs bytes it may write to, so each case works on
    // a copy.
    Bytes image = bytes;
    MemoryByteFile file(image);
    const disc::Result<DiscImage> disc = DiscImage::Open(file);
    ASSERT_TRUE(disc) << words;
    EXPECT_EQ(disc->Described(), words);
  }
  // An empty image, one of zeros long enough to reach into sector 16, and one cut after 16
  // sectors. The last is 16 * 2048 = 32768 bytes, so it ends just where the volume descriptor
  // would begin.
  for (Bytes image : {Bytes(), Bytes(40000, 0), Bytes(iso.begin(), iso.begin() + 32768)}) {
    MemoryByteFile file(image);
    const disc::Result<DiscImage> disc = DiscImage::Open(file);
    ASSERT_FALSE(disc) << image.size();
    EXPECT_EQ(disc.Why().Error, DiscError::kNotAnImage);
  }
}

// A raw Mode 2 image whose sector `lba` is changed by `damage` after its codes were written.
template <typename Damage>
Bytes DamagedImage(std::size_t lba, Damage damage) {
  // The codes are computed first and not renewed after the damage, so a changed data byte no
  // longer agrees with them. The lambda gets a pointer to the sector's first raw byte, its sync,
  // and not to its data.
  Bytes image = testing_support::RawImageWithCodes(SampleIso(), 2);
  damage(image.data() + lba * disc::kRawSectorSize);
  return image;
}

TEST(DiscWrite, RefusesASectorThatIsNotRightAndWritesNothing) {
  struct Refusal {
    const char* Name;
    Bytes Image;
    std::string Words;
  };
  constexpr std::size_t kSector = 21;  // the second sector of the planned range
  // Offsets in a raw Mode 2 Form 1 sector: sync 0 to 11, header 12 to 15 with the mode last,
  // subheader 16 to 23, data 24 to 2071, EDC 2072 to 2075, ECC from 2076. Byte 18 is the submode,
  // whose bit 0x20 marks Form 2. A changed data byte breaks both codes, yet the EDC is the one
  // reported. The flipped Form 2 bit also upsets the EDC, so the sector's kind has to be settled
  // before its codes are checked.
  const Refusal cases[] = {
      {"data byte changed", DamagedImage(kSector, [](unsigned char* s) { s[100] ^= 1; }),
       "sector LBA 21 (MSF 00:02:21): its stored EDC does not match its data (a damaged or "
       "protected sector), so it is not written"},
      {"parity byte changed", DamagedImage(kSector, [](unsigned char* s) { s[2300] ^= 0x40; }),
       "sector LBA 21 (MSF 00:02:21): its stored ECC does not match its data (a damaged or "
       "protected sector), so it is not written"},
      {"Form 2 sector", DamagedImage(kSector, [](unsigned char* s) { s[18] |= 0x20; }),
       "sector LBA 21 (MSF 00:02:21) is a Mode 2 Form 2 sector (XA audio or video), which is "
       "neither read nor written as data"},
      {"no sync", DamagedImage(kSector, [](unsigned char* s) { s[5] = 0; }),
       "sector LBA 21 (MSF 00:02:21) has no sync pattern: the image is not made of raw 2352-byte "
       "sectors throughout"},
      {"mode 0", DamagedImage(kSector, [](unsigned char* s) { s[15] = 0; }),
       "sector LBA 21 (MSF 00:02:21) is an empty sector (mode 0), no data"},
      {"unknown mode", DamagedImage(kSector, [](unsigned char* s) { s[15] = 7; }),
       "sector LBA 21 (MSF 00:02:21) has the unknown mode 7"},
  };
  for (const Refusal& c : cases) {
    Bytes image = c.Image;
    MemoryByteFile file(image);
    const disc::Result<DiscImage> disc = DiscImage::Open(file);
    // Opening succeeds although sector 21 is damaged: the refusal is expected from the plan, which
    // looks at the sectors it would change.
    ASSERT_TRUE(disc) << c.Name;
    const Bytes bytes(3000, 0x5A);
    // The range takes 1948 bytes of the intact sector 20 and 1052 of sector 21. One bad sector
    // refuses the whole plan, so the intact one is not written either.
    const disc::Result<disc::WritePlan> plan = disc->PlanWrite(20 * 2048 + 100, bytes);
    ASSERT_FALSE(plan) << c.Name;
    // The reported LBA must be the damaged sector and not the first of the range. In the words,
    // LBA 21 becomes 00:02:21 because disc time runs 150 frames, or two seconds, ahead of the LBA.
    EXPECT_EQ(plan.Why().Lba, kSector) << c.Name;
    EXPECT_EQ(disc::Describe(plan.Why()), c.Words) << c.Name;
    EXPECT_EQ(image, c.Image) << c.Name;
    EXPECT_EQ(file.Writes(), 0u) << c.Name;
  }
}

TEST(DiscWrite, ReadingAForm2SectorIsRefusedToo) {
  // Just the submode bit is set; the 2352 bytes are otherwise those of a Form 1 sector. The flag
  // alone decides how the sector is treated.
  Bytes image = DamagedImage(21, [](unsigned char* s) { s[18] |= 0x20; });
  MemoryByteFile file(image);
  const disc::Result<DiscImage> disc = DiscImage::Open(file);
  ASSERT_TRUE(disc);
  Bytes bytes(10);
  const disc::Result<void> read = disc->Read(21 * 2048, bytes);
  ASSERT_FALSE(read);
  EXPECT_EQ(read.Why().Error, DiscError::kForm2Sector);
  EXPECT_EQ(disc::Msf(0), "00:02:00");
  // LBA 4424 plus the 150 frames of lead is 4574, which is 4500 frames (one minute at 75 per
  // second) and 74 more. Frame 74 is the highest before the second changes.
  EXPECT_EQ(disc::Msf(4500 - 150 + 74), "01:00:74");
}

TEST(DiscSector, PatchedSectorIsComputedInMemory) {
  const Bytes image = testing_support::RawImageWithCodes(SampleIso(), 2);
  disc::RawSector sector{};
  // Raw sector 20 as it stands in the image, copied so that PatchedSector can be tried without a
  // file or a view.
  std::copy(image.begin() + 20 * 2352, image.begin() + 21 * 2352, sector.begin());
  const Bytes bytes = {1, 2, 3};
  // The position counts from the start of the data: 2045 + 3 = 2048 ends exactly at the last data
  // byte. The same bytes at 2046, further down, would end at 2049 and are refused instead of
  // running into the EDC.
  const disc::Result<disc::RawSector> patched = disc::PatchedSector(sector, 20, 2045, bytes);
  ASSERT_TRUE(patched) << disc::Describe(patched.Why());
  EXPECT_TRUE(std::equal(sector.begin(), sector.begin() + 24, patched->begin()))
      << "sync, header and subheader kept";
  // The data of a Mode 2 Form 1 sector starts at raw byte 24, after 12 bytes of sync, 4 of header
  // and 8 of subheader.
  EXPECT_TRUE(std::equal(bytes.begin(), bytes.end(), patched->begin() + 24 + 2045));
  // The result must carry codes that match its new data, since a sector with stale codes would be
  // refused by the next PlanWrite.
  EXPECT_TRUE(disc::CheckCodes(*patched, disc::SectorKind::Mode2Form1, 20));
  EXPECT_NE(*patched, sector);
  const disc::Result<disc::RawSector> beyond = disc::PatchedSector(sector, 20, 2046, bytes);
  ASSERT_FALSE(beyond);
  EXPECT_EQ(beyond.Why().Error, DiscError::kRangePastImage);
}

// ISO 9660 ---------------------------------------------------------------------------------

struct Disc {
  // The order of these members matters: File is built over Image, and View over File, in the order
  // of declaration. Moving one up would build it over something not yet constructed.
  Bytes Image;
  MemoryByteFile File{Image};
  // The result is dereferenced without a check, so a Disc is for images that DiscImage::Open
  // accepts. The malformed images below qualify, since their damage lies in structures that are
  // read later.
  DiscImage View = *DiscImage::Open(File);
  explicit Disc(Bytes image) : Image(std::move(image)) {}
};

TEST(Iso9660, FindsAFileByAnySpellingOfItsPath) {
  Disc disc(SampleIso());
  // The spellings vary the letter case, the separator, a leading or doubled separator and the ";1"
  // version suffix. All of them must give the one stored form, upper case with "/" and no version.
  for (const char* path : {"DATA/TEXT.BIN", "DATA\\TEXT.BIN", "data/text.bin", "/Data/Text.Bin;1",
                           "DATA//TEXT.BIN;1", "\\DATA\\TEXT.BIN"}) {
    const disc::Result<disc::DiscFile> file = disc::FindFile(disc.View, path);
    ASSERT_TRUE(file) << path << ": " << disc::Describe(file.Why());
    EXPECT_EQ(file->Path, "DATA/TEXT.BIN") << path;
    EXPECT_EQ(file->Size, 7000u) << path;
    EXPECT_EQ(file->Lba, 23u) << path;  // 16-18 volume and root, 19 DATA, 20-22 SLUS_007.12
  }
  const disc::Result<disc::DiscFile> exe = disc::FindFile(disc.View, "slus_007.12");
  ASSERT_TRUE(exe);
  const disc::Result<Bytes> contents = disc::ReadFile(disc.View, *exe, 1 << 20);
  ASSERT_TRUE(contents);
  EXPECT_EQ(*contents, DistinctText(5000, 1));
  // Bytes 4990 to 4999 are the last ten of the 5000-byte file, so the range just fits. The answer
  // is a position in the image's data, 20 * 2048 + 4990 = 45950, ready for Read or PlanWrite.
  const disc::Result<std::uint64_t> inside = disc::DataOffsetIn(*exe, 4990, 10);
  ASSERT_TRUE(inside);
  EXPECT_EQ(*inside, 20 * 2048 + 4990u);
}

TEST(Iso9660, RefusesWhatIsNotAFileOnTheDisc) {
  Disc disc(SampleIso());
  // The message names the part of the path where the lookup stopped, so "NOWHERE\TEXT.BIN" blames
  // NOWHERE. The last path has nine parts, one more than the eight levels of ISO 9660, and is
  // turned down before any lookup: otherwise the words would say that "A" is not on the disc.
  const std::pair<const char*, std::string> cases[] = {
      {"DATA/NONE.BIN", "\"DATA/NONE.BIN\" is not on the disc"},
      {"NOWHERE\\TEXT.BIN", "\"NOWHERE\" is not on the disc"},
      {"DATA", "\"DATA\" is a directory"},
      {"SLUS_007.12/X", "\"SLUS_007.12\" is not a directory"},
      {"", "the path is unusable"},
      {"A/B/C/D/E/F/G/H/I", "the path is unusable"},
  };
  for (const auto& [path, words] : cases) {
    const disc::Result<disc::DiscFile> file = disc::FindFile(disc.View, path);
    ASSERT_FALSE(file) << path;
    EXPECT_EQ(disc::Describe(file.Why()), words) << path;
  }
  const disc::Result<disc::DiscFile> exe = disc::FindFile(disc.View, "SLUS_007.12");
  ASSERT_TRUE(exe);
  // One byte more than the range that fitted above: 4990 + 11 = 5001, past the size of 5000. The
  // file's last sector has room left, but the limit is the file's size and not its sectors.
  const disc::Result<std::uint64_t> beyond = disc::DataOffsetIn(*exe, 4990, 11);
  ASSERT_FALSE(beyond);
  EXPECT_EQ(beyond.Why().Size, 5000u);
  EXPECT_EQ(beyond.Why().End, 5001u);
  EXPECT_EQ(disc::Describe(beyond.Why()),
            "\"SLUS_007.12\" holds 5000 bytes; the bytes end at 5001, beyond its end (a file on a "
            "disc cannot grow)");
}

// The offset of the record of `name` in the directory at sector `lba` of an ISO image.
std::size_t RecordOf(const Bytes& iso, std::size_t lba, const std::string& name) {
  // A directory record holds its length at byte 0, the start sector at 2, the data size at 10, the
  // name's length at 32 and the name at 33. Finding the name and stepping back 33 bytes gives the
  // record's start. The search covers a single sector, so the name has to be in the directory's
  // first one.
  const auto start = iso.begin() + static_cast<long>(lba * 2048);
  const auto found = std::search(start, start + 2048, name.begin(), name.end());
  return static_cast<std::size_t>(found - iso.begin()) - 33;
}

TEST(Iso9660, MalformedStructuresAreRefusedNeverFollowed) {
  struct Malformed {
    const char* Name;
    // A plain function pointer, which a lambda converts to only when it captures nothing. Each
    // Damage therefore works from the image alone.
    void (*Damage)(Bytes&);
    const char* Path;
    DiscError Error;
  };
  // Sector 16 holds the volume descriptor, whose byte 156 starts the root directory's record;
  // sector 18 is the root directory and 19 is DATA. In the first case DATA's start sector is set
  // to 18, so DATA contains the root's records and with them itself, and following it would never
  // end. PutBoth32 changes both byte orders of a field, so the two copies still agree and the bad
  // value itself is what gets caught.
  const Malformed cases[] = {
      {"directory that contains its parent",
       [](Bytes& iso) { testing_support::PutBoth32(iso, RecordOf(iso, 18, "DATA") + 2, 18); },
       "DATA/DATA/TEXT.BIN", DiscError::kDirectoryLoop},
      {"file beyond the image",
       [](Bytes& iso) { testing_support::PutBoth32(iso, RecordOf(iso, 19, "TEXT.BIN") + 2, 9000); },
       "DATA/TEXT.BIN", DiscError::kFilePastImage},
      {"file size beyond the image",
       [](Bytes& iso) {
         // The sum of start and size needs more than 32 bits: 23 * 2048 + 0xFFFFFFFF would wrap to
         // 47103, which lies inside the image and would pass for a valid end.
         testing_support::PutBoth32(iso, RecordOf(iso, 19, "TEXT.BIN") + 10, 0xFFFFFFFF);
       },
       "DATA/TEXT.BIN", DiscError::kFilePastImage},
      {"directory beyond the image",
       [](Bytes& iso) {
         // Just DATA's start sector is changed. The root can still be read and DATA found in it,
         // so the lookup fails at the step of reading DATA's own records.
         testing_support::PutBoth32(iso, RecordOf(iso, 18, "DATA") + 2, 0x7FFFFFFF);
       },
       "DATA/TEXT.BIN", DiscError::kDirectoryPastImage},
      {"record running past its directory's end",
       [](Bytes& iso) { testing_support::PutBoth32(iso, 16 * 2048 + 156 + 10, 120); },
       "DATA/TEXT.BIN", DiscError::kRecordMalformed},
      {"record shorter than its fields", [](Bytes& iso) { iso[RecordOf(iso, 18, "DATA")] = 20; },
       "DATA/TEXT.BIN", DiscError::kRecordMalformed},
      {"name longer than its record", [](Bytes& iso) { iso[RecordOf(iso, 18, "DATA") + 32] = 200; },
       "DATA/TEXT.BIN", DiscError::kRecordMalformed},
      {"root directory of absurd size",
       [](Bytes& iso) { testing_support::PutBoth32(iso, 16 * 2048 + 156 + 10, 0x7F000000); },
       "DATA/TEXT.BIN", DiscError::kDirectoryTooLarge},
      {"no volume descriptor", [](Bytes& iso) { iso[16 * 2048] = 2; }, "DATA/TEXT.BIN",
       DiscError::kVolumeUnreadable},
  };
  for (const Malformed& c : cases) {
    // A fresh image per case, because Damage changes the bytes in place and damage from one case
    // must not reach the next.
    Bytes iso = SampleIso();
    c.Damage(iso);
    Disc disc(iso);
    const disc::Result<disc::DiscFile> file = disc::FindFile(disc.View, c.Path);
    ASSERT_FALSE(file) << c.Name;
    EXPECT_EQ(file.Why().Error, c.Error) << c.Name << ": " << disc::Describe(file.Why());
    const disc::Result<void> walk = disc::WalkFiles(disc.View, [](const disc::DiscFile&) {});
    // The two cases with a file beyond the image leave the directories intact, so nothing is asked
    // of the walk there. In the others a directory or the volume itself is bad, and the walk has
    // to report that instead of ending early as if it were complete.
    if (c.Error != DiscError::kFilePastImage) {
      EXPECT_FALSE(walk) << c.Name;
    }
  }
}

TEST(Iso9660, WalkVisitsEveryFileAndDirectoryOnce) {
  IsoBuilder builder;
  builder.AddFile("A.TXT", DistinctText(10));
  builder.AddFile("DIR1\\B.TXT", DistinctText(3000));
  builder.AddFile("DIR2\\C.TXT", DistinctText(1));
  Disc disc(builder.Build());
  std::vector<std::string> seen;
  ASSERT_TRUE(disc::WalkFiles(disc.View, [&](const disc::DiscFile& file) {
    // Directories are recorded with a trailing "/" and files with their size, so the list below
    // checks kind, path, size and order at once.
    seen.push_back(file.Path + (file.Directory ? "/" : " " + std::to_string(file.Size)));
  }));
  // The walk goes level by level: the root's entries come first, then the contents of DIR1 and
  // DIR2. A directory's records for itself and its parent are not reported.
  EXPECT_EQ(seen, (std::vector<std::string>{"DIR1/", "DIR2/", "A.TXT 10", "DIR1/B.TXT 3000",
                                            "DIR2/C.TXT 1"}));
}

// .cue sheets and compressed images --------------------------------------------------------

TEST(CueSheet, NamesTheFirstDataTracksFile) {
  struct CueCase {
    const char* Text;
    const char* File;
    disc::Layout SectorLayout;
  };
  // In turn: a quoted name with spaces and CRLF line ends; lower case, an unquoted name, one-digit
  // numbers and REM and FLAGS lines; an audio track in a file of its own before the data track;
  // and a UTF-8 byte order mark, which must not hide the first FILE.
  const CueCase cases[] = {
      {"FILE \"my game (disc 1).bin\" BINARY\r\n  TRACK 01 MODE2/2352\r\n    INDEX 01 00:00:00\r\n",
       "my game (disc 1).bin", disc::Layout::Raw2352},
      {"REM a comment\nfile game.bin binary\n track 1 mode1/2352\n  flags dcp\n  index 1 "
       "00:00:00\n",
       "game.bin", disc::Layout::Raw2352},
      {"FILE \"a.bin\" BINARY\n TRACK 01 AUDIO\n  INDEX 00 00:00:00\n  INDEX 01 00:02:00\n"
       "FILE \"b.iso\" BINARY\n TRACK 02 MODE1/2048\n  INDEX 01 00:00:00\n",
       "b.iso", disc::Layout::Iso2048},
      {"\xEF\xBB\xBF"
       "FILE \"x.bin\" BINARY\nTRACK 01 MODE2/2352\nINDEX 01 00:00:00\n"
       "TRACK 02 AUDIO\nINDEX 00 12:34:56\nINDEX 01 12:36:56\n",
       "x.bin", disc::Layout::Raw2352},
  };
  for (const CueCase& c : cases) {
    const disc::Result<disc::CueSheet> sheet = disc::ParseCue(c.Text, "x.cue");
    ASSERT_TRUE(sheet) << c.Text << disc::Describe(sheet.Why());
    const disc::Result<disc::DataTrack> track = disc::FirstDataTrack(*sheet, "x.cue");
    ASSERT_TRUE(track) << c.Text;
    EXPECT_EQ(track->Track.File, c.File);
    EXPECT_EQ(track->SectorLayout, c.SectorLayout) << c.Text;
    // Start counts from the beginning of the track's own file. In the third sheet the data track
    // is the disc's second, yet it starts at 0 in "b.iso".
    EXPECT_EQ(track->Track.Start, 0u) << c.Text;
  }
}

TEST(CueSheet, RefusesWhatItCannotUse) {
  const std::pair<const char*, std::string> cases[] = {
      {"TRACK 01 MODE2/2352\n",
       "the cue sheet \"x.cue\", line 1, cannot be read: \"TRACK 01 "
       "MODE2/2352\""},
      {"FILE \"a.bin\" BINARY\n\n  TRACK xx MODE2/2352\n",
       "the cue sheet \"x.cue\", line 3, cannot be read: \"TRACK xx MODE2/2352\""},
      {"FILE \"a.bin\" BINARY\n  TRACK 01 MODE2/2352\n  INDEX 01 00:60:00\n",
       "the cue sheet \"x.cue\", line 3, cannot be read: \"INDEX 01 00:60:00\""},
      {"FILE \"a.bin\" BINARY\n  TRACK 01 AUDIO\n  INDEX 01 00:00:00\n",
       "the cue sheet \"x.cue\" names no data track (MODE1/2352, MODE2/2352 or MODE1/2048): an "
       "audio CD cannot be read or patched by its files"},
      {"",
       "the cue sheet \"x.cue\" names no data track (MODE1/2352, MODE2/2352 or MODE1/2048): "
       "an audio CD cannot be read or patched by its files"},
      {"FILE \"a.bin\" BINARY\n  TRACK 01 MODE2/2336\n  INDEX 01 00:00:00\n",
       "the cue sheet \"x.cue\": its first data track is MODE2/2336, which is not read here; "
       "convert the image to 2352-byte sectors (MODE1/2352 or MODE2/2352)"},
  };
  for (const auto& [text, words] : cases) {
    const disc::Result<disc::CueSheet> sheet = disc::ParseCue(text, "x.cue");
    // Either step may refuse, so the parser's error is carried over into the track's result type
    // and one check covers both. FirstDataTrack runs just when there is a sheet.
    const disc::Result<disc::DataTrack> track =
        sheet ? disc::FirstDataTrack(*sheet, "x.cue") : disc::Result<disc::DataTrack>(sheet.Why());
    ASSERT_FALSE(track) << text;
    EXPECT_EQ(disc::Describe(track.Why()), words) << text;
  }
}

TEST(DiscOpen, TakesACueAndItsBinBesideIt) {
  testing_support::ScratchDir scratch;
  const Bytes raw = testing_support::RawImageWithCodes(SampleIso(), 2);
  scratch.Write("sub/my game.bin", std::string(raw.begin(), raw.end()));
  scratch.Write("sub/my game.cue",
                "FILE \"my game.bin\" BINARY\n  TRACK 01 MODE2/2352\n"
                "    INDEX 01 00:00:00\n");
  const std::string cue = (scratch.Path() / "sub" / "my game.cue").string();
  // Once with the full path and once relative to the current directory, which must be the scratch
  // directory for the second to be found. The sheet names the bare "my game.bin", which is looked
  // up beside the sheet.
  for (const std::string& name : {cue, std::string("sub/my game.cue")}) {
    disc::Result<disc::OpenedImage> opened = disc::OpenImage(name);
    ASSERT_TRUE(opened) << disc::Describe(opened.Why());
    EXPECT_EQ(opened->CueName, name);
    // Cutting the three letters "cue" and adding "bin" gives the expected name, so the image's
    // name keeps the directory in the form the caller used.
    EXPECT_EQ(opened->ImageName, name.substr(0, name.size() - 3) + "bin");
    EXPECT_EQ(opened->File->Size(), raw.size());
    const disc::Result<DiscImage> view = DiscImage::Open(*opened->File);
    ASSERT_TRUE(view);
    EXPECT_TRUE(disc::FindFile(*view, "DATA/TEXT.BIN"));
    const Bytes one = {1};
    // OpenImage gives a file for reading as used here: a write is refused with an error code and
    // not carried out.
    EXPECT_EQ(opened->File->WriteAt(0, one.data(), 1).Error(),
              std::make_error_code(std::errc::read_only_file_system));
  }
}

TEST(DiscOpen, CountsTheSectorsFromTheDataTracksFirstIndex) {
  testing_support::ScratchDir scratch;
  Bytes raw(150 * disc::kRawSectorSize, 0);  // a pregap of 2 seconds in the file
  const Bytes disc = testing_support::RawImageWithCodes(SampleIso(), 2);
  raw.insert(raw.end(), disc.begin(), disc.end());
  scratch.Write("game.bin", std::string(raw.begin(), raw.end()));
  scratch.Write("game.cue",
                "FILE \"game.bin\" BINARY\n  TRACK 01 MODE2/2352\n"
                "    INDEX 00 00:00:00\n    INDEX 01 00:02:00\n");
  disc::Result<disc::OpenedImage> opened = disc::OpenImage("game.cue");
  ASSERT_TRUE(opened) << disc::Describe(opened.Why());
  // INDEX 01 at 00:02:00 is 2 * 75 = 150 sectors into the file. INDEX 00 marks the pregap and must
  // not be taken as the start.
  EXPECT_EQ(opened->DataStart, 150 * disc::kRawSectorSize);
  // The start has to be handed on to the view. Without it, sector 0 would be the first zeroed
  // pregap sector and the volume descriptor would not be found at sector 16.
  const disc::Result<DiscImage> view = DiscImage::Open(*opened->File, opened->DataStart);
  ASSERT_TRUE(view);
  EXPECT_EQ(view->SectorCount(), disc.size() / disc::kRawSectorSize);
  const disc::Result<disc::DiscFile> file = disc::FindFile(*view, "DATA/TEXT.BIN");
  ASSERT_TRUE(file) << disc::Describe(file.Why());
  const auto touched = view->Touched(file->DataOffset(), 1);
  ASSERT_TRUE(touched);
  // LBAs count from the data's start, but RawOffset counts from the start of the file, so the 150
  // pregap sectors are added back. With TEXT.BIN at LBA 23 that is sector 173 of the file, or byte
  // 406896.
  EXPECT_EQ(touched->front().RawOffset, (150 + file->Lba) * disc::kRawSectorSize);
}

TEST(DiscOpen, RefusesWithWhatToDo) {
  testing_support::ScratchDir scratch;
  scratch.Write("lost.cue",
                "FILE \"lost.bin\" BINARY\n  TRACK 01 MODE2/2352\n  INDEX 01 00:00:00\n");
  scratch.Write("music.cue", "FILE \"music.bin\" BINARY\n  TRACK 01 AUDIO\n  INDEX 01 00:00:00\n");
  // The audio track's file exists, so the refusal of music.cue can come from its tracks alone and
  // not from a missing file.
  scratch.Write("music.bin", std::string(2352, '\0'));
  // The name says .bin, so the format can be told just from the first bytes. The explicit length
  // keeps the zero byte, at which a plain C string would end.
  scratch.Write("game.bin", std::string("ECM\0", 4) + std::string(100, 'x'));
  scratch.Write("packed.cue",
                "FILE \"packed.bin\" BINARY\n  TRACK 01 MODE2/2352\n"
                "  INDEX 01 00:00:00\n");
  // This signature is reached through packed.cue: the file that a sheet names is examined as well,
  // not just a name given directly.
  scratch.Write("packed.bin", "MComprHD" + std::string(100, 'x'));
  scratch.Write("EBOOT.img", std::string("\0PBP", 4) + std::string(100, 'x'));
  // For these three the contents say nothing, so the extension alone has to decide, in whatever
  // letter case it is written.
  scratch.Write("game.chd", "anything");
  scratch.Write("GAME.ECM", "anything");
  scratch.Write("game.Pbp", "anything");
  const std::pair<const char*, DiscError> cases[] = {
      {"lost.cue", DiscError::kBinMissing},   {"music.cue", DiscError::kCueNoDataTrack},
      {"game.bin", DiscError::kEcmImage},     {"packed.cue", DiscError::kChdImage},
      {"EBOOT.img", DiscError::kPbpImage},    {"game.chd", DiscError::kChdImage},
      {"GAME.ECM", DiscError::kEcmImage},     {"game.Pbp", DiscError::kPbpImage},
      {"absent.bin", DiscError::kUnreadable}, {"absent.cue", DiscError::kCueUnreadable},
  };
  for (const auto& [name, error] : cases) {
    const disc::Result<disc::OpenedImage> opened = disc::OpenImage(name);
    ASSERT_FALSE(opened) << name;
    EXPECT_EQ(opened.Why().Error, error) << name << ": " << disc::Describe(opened.Why());
  }
  const disc::Result<disc::OpenedImage> lost = disc::OpenImage("lost.cue");
  // The error names the missing .bin and not the sheet that was asked for, so the user learns
  // which file to look for.
  EXPECT_EQ(lost.Why().Path, "lost.bin");
  EXPECT_EQ(lost.Why().System, std::make_error_code(std::errc::no_such_file_or_directory));
  EXPECT_EQ(disc::Describe(disc::OpenImage("game.bin").Why()),
            "\"game.bin\" is an ECM-compressed image: restore the .bin first (unecm), then give "
            "that or its .cue");
}

}  // namespace
