/*
 * Checks the PPF 3.0 writer by applying its patches forwards and, through their undo data,
 * backwards, and the reader against hand-made files of versions 1.0, 2.0 and 3.0. The writer tests
 * start from a random image and changes that view it and its patched copy, so both must outlive
 * the writing. The reader tests assemble files from small byte helpers, and the damage tests cut
 * or overwrite such files at offsets that depend on their exact layout.
 */
#include <gtest/gtest.h>

#include <cstdint>
#include <random>
#include <string>
#include <vector>

#include "formats/ppf.h"
#include "tests/unit/patch_applier.h"

namespace {

using formats::Change;
using formats::FormatFault;
using testing_support::ApplyPpf;
using testing_support::Bytes;

// The standard fixes what mt19937 yields for a seed, so a size and seed give the same bytes on
// each run; the cast keeps the low eight bits.
Bytes RandomBytes(std::size_t size, unsigned seed) {
  std::mt19937 random(seed);
  Bytes bytes(size);
  for (auto& byte : bytes) byte = static_cast<std::uint8_t>(random());
  return bytes;
}

// A tested patch: the image before and after, and the places of its sources.
struct TestedPatch {
  Bytes Original;
  Bytes Patched;
  std::vector<Change> Changes;
};

// Sources at the given places (offset, size); each changes some of its bytes: a stretch longer
// than a record, single bytes, and bytes left as they were.
TestedPatch MakePatch(std::size_t imageSize,
                      std::vector<std::pair<std::size_t, std::size_t>> places) {
  TestedPatch patch{RandomBytes(imageSize, 7), {}, {}};
  patch.Patched = patch.Original;
  std::mt19937 random(11);
  for (const auto& [offset, size] : places) {
    for (std::size_t i = 0; i < size; ++i) {
      // XOR with 0x5A changes a byte whatever its value. Bytes 10 to 599 of a place change without
      // a gap: 590 bytes, which at 255 a record need at least three records. The others change
      // about two times in three. Overlapping places could flip a byte back.
      if (random() % 3 != 0 || (i >= 10 && i < 600)) patch.Patched[offset + i] ^= 0x5A;
    }
  }
  for (const auto& [offset, size] : places) {
    patch.Changes.push_back({offset, std::span(patch.Original).subspan(offset, size),
                             std::span(patch.Patched).subspan(offset, size)});
  }
  return patch;
}

TEST(Ppf3Writer, AppliedGivesThePatchedImageAndUndoTheOriginal) {
  // The places are not in ascending order, as 5000 lies between the first two, and the third ends
  // with the image: 0x1FFF0 + 16 = 0x20000.
  TestedPatch patch = MakePatch(0x20000, {{0x100, 900}, {0x9320, 40}, {0x1FFF0, 16}, {5000, 1}});
  formats::Ppf3Options options;
  options.Description = "Translation 1.0";
  const auto ppf = formats::WritePpf3(patch.Changes, options);
  ASSERT_TRUE(ppf) << formats::Describe(ppf.Error());
  EXPECT_EQ(ApplyPpf(patch.Original, *ppf), patch.Patched);
  EXPECT_EQ(ApplyPpf(patch.Patched, *ppf, true), patch.Original);

  // Records hold only the bytes that differ, at most 255 of them.
  const auto read = formats::ReadPpf(*ppf);
  ASSERT_TRUE(read);
  EXPECT_EQ(read->Description, "Translation 1.0");
  EXPECT_TRUE(read->HasUndo);
  std::size_t differing = 0;
  for (std::size_t i = 0; i < patch.Original.size(); ++i) {
    differing += patch.Original[i] != patch.Patched[i] ? 1u : 0u;
  }
  std::size_t written = 0;
  for (const auto& record : read->Records) {
    EXPECT_LE(record.Bytes.size(), 255u);
    for (std::size_t i = 0; i < record.Bytes.size(); ++i) {
      EXPECT_NE(patch.Original[record.Offset + i], record.Bytes[i]) << record.Offset + i;
    }
    written += record.Bytes.size();
  }
  // The patch applied correctly and no recorded byte equals the original, so equal totals mean
  // that each differing byte is written exactly once.
  EXPECT_EQ(written, differing);
}

TEST(Ppf3Writer, BlockCheckAndImageTypeStandInTheHeader) {
  const TestedPatch patch = MakePatch(0x10000, {{0x20, 4}});
  for (const auto image : {formats::ImageType::kBin, formats::ImageType::kGi}) {
    formats::Ppf3Options options;
    options.Image = image;
    options.Undo = false;
    const std::uint64_t at = formats::BlockCheckOffset(image);
    options.BlockCheck.assign(patch.Original.begin() + static_cast<std::ptrdiff_t>(at),
                              patch.Original.begin() + static_cast<std::ptrdiff_t>(at) + 1024);
    const auto ppf = formats::WritePpf3(patch.Changes, options);
    ASSERT_TRUE(ppf);
    // The layout checked here: magic in bytes 0 to 4, version byte 5, description from 6 to 55,
    // image type 56, block check flag 57, undo flag 58, and the 1024 block check bytes from 60 to
    // 1083.
    EXPECT_EQ(std::string(ppf->begin(), ppf->begin() + 6), std::string("PPF30\x02", 6));
    EXPECT_EQ((*ppf)[56], static_cast<std::uint8_t>(image));
    EXPECT_EQ((*ppf)[57], 1);
    EXPECT_EQ((*ppf)[58], 0);
    EXPECT_EQ(Bytes(ppf->begin() + 60, ppf->begin() + 1084), options.BlockCheck);
    EXPECT_EQ(ApplyPpf(patch.Original, *ppf), patch.Patched);
  }
  formats::Ppf3Options wrong;
  wrong.BlockCheck.assign(1000, 0);
  const auto refused = formats::WritePpf3(patch.Changes, wrong);
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.Error().Fault, FormatFault::kBlockCheckSize);
  EXPECT_EQ(refused.Error().Count, 1000u);
}

// The two-byte character would take bytes 50 and 51 of the text, so a plain cut at 50 would keep
// half of it. It is dropped whole and a space fills the field. Without changes or a block check
// the file is the bare header: 5 + 1 + 50 + 4 = 60 bytes.
TEST(Ppf3Writer, DescriptionIsCutToFiftyBytesAtAWholeCharacter) {
  formats::Ppf3Options options;
  options.Description = std::string(49, 'a') + "\xC3\xA9" + "tail";  // é across byte 50
  const auto ppf = formats::WritePpf3({}, options);
  ASSERT_TRUE(ppf);
  EXPECT_EQ(std::string(ppf->begin() + 6, ppf->begin() + 56), std::string(49, 'a') + " ");
  EXPECT_EQ(ppf->size(), 60u);
}

TEST(Ppf3Writer, RefusesOverlappingOrUnevenChanges) {
  const Bytes a(8, 1), b(8, 2), c(4, 3);
  // The first change covers 100 to 107, so the second, at 104, begins inside it; the fault names
  // the start of the second.
  const std::vector<Change> overlap{{100, a, b}, {104, a, b}};
  const std::vector<Change> uneven{{100, a, c}};
  const auto overlapping = formats::WritePpf3(overlap, {});
  ASSERT_FALSE(overlapping);
  EXPECT_EQ(overlapping.Error().Fault, FormatFault::kChangesOverlap);
  EXPECT_EQ(overlapping.Error().Offset, 104u);
  const auto unevenResult = formats::WritePpf3(uneven, {});
  ASSERT_FALSE(unevenResult);
  EXPECT_EQ(unevenResult.Error().Fault, FormatFault::kChangeSizesDiffer);
}

// Hand-made files, byte by byte as the formats' descriptions lay them out.
Bytes Header(const std::string& magic, std::uint8_t version, const std::string& description) {
  Bytes file(magic.begin(), magic.end());
  file.push_back(version);
  std::string text = description;
  // Pads a short description with spaces and cuts a long one, so the header is 56 bytes with a
  // five-letter magic.
  text.resize(50, ' ');
  file.insert(file.end(), text.begin(), text.end());
  return file;
}

// Appends the low byte first: 0x12345678 in 4 bytes gives 78 56 34 12. A size above 8 would shift
// by 64 or more, which is undefined.
void Little(Bytes& file, std::uint64_t value, int size) {
  for (int i = 0; i < size; ++i) file.push_back(static_cast<std::uint8_t>(value >> (8 * i)));
}

void Add(Bytes& file, const Bytes& more) {
  file.insert(file.end(), more.begin(), more.end());
}

Bytes Diz(const std::string& text, int lengthSize) {
  Bytes trailer;
  const std::string marked = "@BEGIN_FILE_ID.DIZ" + text + "@END_FILE_ID.DIZ";
  trailer.assign(marked.begin(), marked.end());
  Little(trailer, text.size(), lengthSize);
  return trailer;
}

Bytes Ppf1() {
  Bytes file = Header("PPF10", 0, "One");
  Little(file, 0x10, 4);
  Add(file, {3, 0xAA, 0xBB, 0xCC});
  Little(file, 0x12345678, 4);
  Add(file, {1, 0x01});
  return file;
}

Bytes Ppf2() {
  Bytes file = Header("PPF20", 1, "Two");
  Little(file, 0x500000, 4);
  Add(file, Bytes(1024, 0x77));
  Little(file, 0x9320, 4);
  Add(file, {2, 0x10, 0x20});
  Add(file, Diz("Group 2024\r\nTwo lines", 4));
  return file;
}

// A record is an 8-byte offset, a count, that many new bytes and, with undo, as many old ones. The
// offset does not fit in 32 bits, so a reader that kept only four of its bytes would fail. The
// block check moves the first record from byte 60 to 1084.
Bytes Ppf3(bool blockCheck, bool undo) {
  Bytes file = Header("PPF30", 2, "Three");
  Add(file, {1, static_cast<std::uint8_t>(blockCheck), static_cast<std::uint8_t>(undo), 0});
  if (blockCheck) Add(file, Bytes(1024, 0x66));
  Little(file, 0x123456789A, 8);
  Add(file, {2, 0xDE, 0xC0});
  if (undo) Add(file, {0x00, 0x11});
  Add(file, Diz("tiny", 2));
  return file;
}

TEST(PpfReader, ReadsEveryVersion) {
  const auto one = formats::ReadPpf(Ppf1());
  ASSERT_TRUE(one) << formats::Describe(one.Error());
  EXPECT_EQ(one->Kind, formats::PatchKind::kPpf1);
  EXPECT_EQ(one->Description, "One");
  ASSERT_EQ(one->Records.size(), 2u);
  EXPECT_EQ(one->Records[0].Offset, 0x10u);
  EXPECT_EQ(one->Records[0].Bytes, (Bytes{0xAA, 0xBB, 0xCC}));
  EXPECT_EQ(one->Records[1].Offset, 0x12345678u);
  EXPECT_FALSE(one->HasUndo);

  const auto two = formats::ReadPpf(Ppf2());
  ASSERT_TRUE(two) << formats::Describe(two.Error());
  EXPECT_EQ(two->Kind, formats::PatchKind::kPpf2);
  EXPECT_EQ(two->ImageSize, 0x500000u);
  EXPECT_EQ(two->BlockCheck, Bytes(1024, 0x77));
  EXPECT_EQ(two->FileIdDiz, "Group 2024\r\nTwo lines");
  ASSERT_EQ(two->Records.size(), 1u);
  EXPECT_EQ(two->Records[0].Bytes, (Bytes{0x10, 0x20}));

  for (const bool blockCheck : {false, true}) {
    for (const bool undo : {false, true}) {
      const auto three = formats::ReadPpf(Ppf3(blockCheck, undo));
      ASSERT_TRUE(three) << formats::Describe(three.Error());
      EXPECT_EQ(three->Image, formats::ImageType::kGi);
      EXPECT_EQ(three->BlockCheck.size(), blockCheck ? 1024u : 0u);
      EXPECT_EQ(three->HasUndo, undo);
      EXPECT_EQ(three->FileIdDiz, "tiny");
      ASSERT_EQ(three->Records.size(), 1u);
      EXPECT_EQ(three->Records[0].Offset, 0x123456789Au);
      EXPECT_EQ(three->Records[0].Bytes, (Bytes{0xDE, 0xC0}));
      EXPECT_EQ(three->Records[0].Undo, undo ? (Bytes{0x00, 0x11}) : Bytes{});
    }
  }
}

struct DamagedCase {
  const char* Name;
  Bytes File;
  FormatFault Fault;
};

Bytes Without(Bytes file, std::size_t count) {
  file.resize(file.size() - count);
  return file;
}

Bytes With(Bytes file, std::size_t at, std::uint8_t value) {
  file[at] = value;
  return file;
}

TEST(PpfReader, RefusesDamagedFilesWithTheReason) {
  Bytes diz = Header("PPF30", 2, "");
  Add(diz, {0, 0, 0, 0});
  Add(diz, Diz("text", 2));
  // Header and flags take 60 bytes and there are no records, so byte 60 is the first of the
  // beginning mark; the end mark and length stay intact.
  diz[60] = 'X';  // the beginning mark is gone
  Bytes beyond = Header("PPF10", 0, "");
  Little(beyond, 0, 4);
  Add(beyond, {200, 1, 2, 3});
  // The cuts follow from the layouts. Keeping 600 bytes of the 2.0 file ends it inside the block
  // check, which spans 60 to 1083. The 3.0 cut removes the whole trailer, 18 + 4 + 16 + 2 = 40
  // bytes, and one undo byte; with the trailer left in place the file would not end inside the
  // record.
  const DamagedCase cases[] = {
      {"only the magic", Bytes{'P', 'P', 'F', '3', '0'}, FormatFault::kCutShort},
      {"1.0 header cut", Without(Header("PPF10", 0, ""), 10), FormatFault::kCutShort},
      {"2.0 block cut", Without(Ppf2(), Ppf2().size() - 600), FormatFault::kCutShort},
      {"3.0 record cut", Without(Ppf3(false, true), 2 + 4 + 16 + 18 + 1), FormatFault::kCutShort},
      {"1.0 record cut", Without(Ppf1(), 1), FormatFault::kCutShort},
      {"record beyond the end", beyond, FormatFault::kCutShort},
      {"unknown version", With(Ppf1(), 3, '4'), FormatFault::kUnknownPpfVersion},
      {"version byte", With(Ppf3(false, false), 5, 0), FormatFault::kVersionByteDiffers},
      {"image type", With(Ppf3(false, false), 56, 2), FormatFault::kUnknownImageType},
      {"undo flag", With(Ppf3(false, false), 58, 7), FormatFault::kUnknownFlag},
      {"trailer without beginning", diz, FormatFault::kDizWithoutBeginning},
  };
  for (const DamagedCase& test : cases) {
    const auto read = formats::ReadPpf(test.File);
    ASSERT_FALSE(read) << test.Name;
    EXPECT_EQ(read.Error().Fault, test.Fault)
        << test.Name << ": " << formats::Describe(read.Error());
  }
  // Ppf1 is 56 + 8 + 6 = 70 bytes. Without the last one, the second record announces a byte that
  // would stand at 69, where the file now ends.
  const auto cut = formats::ReadPpf(Without(Ppf1(), 1));
  EXPECT_EQ(formats::Describe(cut.Error()),
            "cut short: the file ends at byte 69, where 1 more bytes are needed");
}

}  // namespace
