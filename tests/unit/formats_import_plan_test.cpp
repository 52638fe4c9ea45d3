/*
 * Builds patch files in memory, turns them into import plans and checks the files a plan would
 * write: patch.txt, one file per source and, when the patch carries undo data, a backup ending in
 * .0. Two tests go full circle, from changes to an exported PPF or IPS and back; others use
 * hand-made bytes for overlaps, run lengths, titles and refusals. The last test checks the file
 * name rules by themselves.
 */
#include <gtest/gtest.h>

#include <cstdint>
#include <map>
#include <string>
#include <string_view>
#include <vector>

#include "formats/file_names.h"
#include "formats/import_plan.h"
#include "formats/ips.h"
#include "formats/ppf.h"

namespace {

using Bytes = std::vector<std::uint8_t>;
using formats::FormatFault;

Bytes Text(std::string_view text) {
  return Bytes(text.begin(), text.end());
}

std::map<std::string, Bytes> FilesOf(const formats::ImportPlan& plan) {
  std::map<std::string, Bytes> files;
  for (const auto& file : plan.Files) files[file.Name] = file.Bytes;
  return files;
}

// A tested patch of an image: two sources, the first with bytes left as they were in its middle.
struct Tested {
  Bytes Original = Bytes(0x3000, 0x11);
  Bytes Patched = Original;
  std::vector<formats::Change> Changes;
  // Changes holds spans into this object's own vectors, so they must not be resized afterwards; a
  // copy of the object would still point into the first one's bytes.
  Tested() {
    // Setting bit 7 makes each of these bytes differ from the 11h of the original, so the whole
    // range counts as changed.
    for (std::size_t i = 0x100; i < 0x100 + 600; ++i)
      Patched[i] = static_cast<std::uint8_t>(i | 0x80);
    // Splits the first change into 100h-1FFh and 210h-357h: 600 is 258h, so the range ends before
    // 358h.
    for (std::size_t i = 0x200; i < 0x210; ++i) Patched[i] = Original[i];
    Patched[0x2FFF] = 0x99;
    Changes = {
        {0x100, std::span(Original).subspan(0x100, 600), std::span(Patched).subspan(0x100, 600)},
        {0x2FF0, std::span(Original).subspan(0x2FF0, 16), std::span(Patched).subspan(0x2FF0, 16)}};
  }
  Bytes Range(const Bytes& image, std::size_t from, std::size_t to) const {
    return Bytes(image.begin() + static_cast<std::ptrdiff_t>(from),
                 image.begin() + static_cast<std::ptrdiff_t>(to));
  }
};

TEST(ImportPlan, ExportedPpfComesBackAsItsRunsWithTheOriginalBytesAsBackups) {
  const Tested tested;
  formats::Ppf3Options options;
  options.Description = "My hack";
  const auto ppf = formats::WritePpf3(tested.Changes, options);
  ASSERT_TRUE(ppf);
  const auto plan = formats::PlanImport(*ppf);
  ASSERT_TRUE(plan) << formats::Describe(plan.Error());
  EXPECT_EQ(plan->Kind, formats::PatchKind::kPpf3);
  EXPECT_EQ(plan->Description, "My hack");
  EXPECT_TRUE(plan->WithBackups);
  // Two changes give three sources, because bytes equal to the original are dropped: the first
  // change splits at 200h-20Fh, and of the 16 bytes at 2FF0h the last alone remains.
  EXPECT_EQ(plan->Sources, 3u);
  EXPECT_EQ(plan->Files.front().Name, "patch.txt");
  const auto files = FilesOf(*plan);
  EXPECT_EQ(files.at("patch.txt"),
            Text("00000100h 00000100h.bin\n00000210h 00000210h.bin\n00002FFFh 00002FFFh.bin\n"));
  // A PPF3 record counts its bytes in one byte, so these 256 need more than one record and the
  // import has to join them again.
  EXPECT_EQ(files.at("00000100h.bin"), tested.Range(tested.Patched, 0x100, 0x200));
  EXPECT_EQ(files.at("00000100h.bin.0"), tested.Range(tested.Original, 0x100, 0x200));
  EXPECT_EQ(files.at("00000210h.bin"), tested.Range(tested.Patched, 0x210, 0x100 + 600));
  EXPECT_EQ(files.at("00002FFFh.bin"), Bytes{0x99});
  EXPECT_EQ(files.at("00002FFFh.bin.0"), Bytes{0x11});
  EXPECT_EQ(files.size(), 7u);
}

TEST(ImportPlan, ExportedIpsComesBackAsItsRuns) {
  const Tested tested;
  const auto ips = formats::WriteIps(tested.Changes);
  ASSERT_TRUE(ips);
  const auto plan = formats::PlanImport(*ips);
  ASSERT_TRUE(plan) << formats::Describe(plan.Error());
  EXPECT_EQ(plan->Kind, formats::PatchKind::kIps);
  EXPECT_FALSE(plan->WithBackups);
  const auto files = FilesOf(*plan);
  EXPECT_EQ(files.size(), 4u);
  EXPECT_EQ(files.at("00000100h.bin"), tested.Range(tested.Patched, 0x100, 0x200));
  EXPECT_EQ(files.at("00000210h.bin"), tested.Range(tested.Patched, 0x210, 0x100 + 600));
}

TEST(ImportPlan, OverlappingRecordsKeepTheLaterBytesAndTheEarlierUndo) {
  Bytes ppf{'P', 'P', 'F', '3', '0', 2};
  ppf.resize(56, ' ');
  ppf.insert(ppf.end(), {0, 0, 1, 0});
  // Appends one record: an 8-byte offset, low byte first, a one-byte count, the new bytes and then
  // the undo bytes. The undo must be as long as the data, and the count holds at most 255.
  const auto record = [&](std::uint8_t offset, Bytes bytes, Bytes undo) {
    ppf.insert(ppf.end(), {offset, 0, 0, 0, 0, 0, 0, 0, static_cast<std::uint8_t>(bytes.size())});
    ppf.insert(ppf.end(), bytes.begin(), bytes.end());
    ppf.insert(ppf.end(), undo.begin(), undo.end());
  };
  record(0x12, {7, 7, 7}, {3, 3, 4});  // written later, over the end of the first
  record(0x10, {1, 1, 1, 1}, {0, 0, 0, 0});
  record(0x14, {8, 8}, {9, 9});  // touches the others
  record(0x11, {}, {});          // no bytes at all
  // The list is walked in file order: 0x12.. first, then 0x10.. over it, then 0x14...
  const auto plan = formats::PlanImport(ppf);
  ASSERT_TRUE(plan) << formats::Describe(plan.Error());
  const auto files = FilesOf(*plan);
  EXPECT_EQ(files.at("00000010h.bin"), (Bytes{1, 1, 1, 1, 8, 8}));
  // Where records overlap, the first one's undo holds the original byte: 12h-14h keep 3, 3, 4 from
  // the first record, 10h and 11h get 0 from the second, and 15h gets 9 from the third.
  EXPECT_EQ(files.at("00000010h.bin.0"), (Bytes{0, 0, 3, 3, 4, 9}));
}

TEST(ImportPlan, IpsRunLengthRecordsAreExpandedAndJoinTheirNeighbours) {
  // A run of 6 x 'r' at 10h, plain "ab" right behind it, a run of 3 x 's' over its middle.
  const auto plan = formats::PlanImport(
      Text(std::string_view("PATCH\x00\x00\x10\x00\x00\x00\x06r\x00\x00\x16\x00\x02"
                            "ab\x00\x00\x12\x00\x00\x00\x03sEOF",
                            31)));
  ASSERT_TRUE(plan) << formats::Describe(plan.Error());
  const auto files = FilesOf(*plan);
  EXPECT_EQ(files.size(), 2u);
  // The second run replaces 12h-14h inside the first, which covers 10h-15h; ab follows at 16h.
  EXPECT_EQ(files.at("00000010h.bin"), Text("rrsssrab"));
}

TEST(ImportPlan, CheatCodeTitlesNameTheSourcesAndNeverLeaveTheFolder) {
  const auto plan =
      formats::PlanImport(Text("../../etc/passwd\n80000000 0001\n"
                               "C:\\Windows\\CON\n80001000 0001\n"
                               "CON\n80002000 0001\n"
                               "  Max HP: 9999 (press L1 + R1)  \n80003000 0001\n"
                               "\xE7\x84\xA1\xE9\x99\x90\n80004000 0001\n" +
                               std::string(300, 'x') + "\n80005000 0001\n"));
  ASSERT_TRUE(plan) << formats::Describe(plan.Error());
  EXPECT_EQ(plan->Kind, formats::PatchKind::kCheatCodes);
  // The offset in front keeps CON from being a whole device name and still gives a usable name
  // where nothing of the title is left, as for the fifth one; the long title is cut to 40
  // characters.
  EXPECT_EQ(std::string(plan->Files[0].Bytes.begin(), plan->Files[0].Bytes.end()),
            "000000h 000000h_etc_passwd.bin\n"
            "001000h 001000h_C_Windows_CON.bin\n"
            "002000h 002000h_CON.bin\n"
            "003000h 003000h_Max_HP_9999_press_L1_R1.bin\n"
            "004000h 004000h.bin\n"
            "005000h 005000h_" +
                std::string(40, 'x') + ".bin\n");
  for (const auto& file : plan->Files) EXPECT_TRUE(formats::IsSafeFileName(file.Name)) << file.Name;
}

TEST(ImportPlan, RefusesWhatNoPatchFolderCanHold) {
  Bytes emptyPpf{'P', 'P', 'F', '1', '0', 0};
  emptyPpf.resize(56, ' ');
  Bytes farPpf = emptyPpf;
  farPpf.insert(farPpf.end(), {0xF0, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0x7F});
  farPpf[3] = '3';
  farPpf[5] = 2;
  farPpf.resize(56);
  // Four header bytes, then a record of 20h bytes at 7FFFFFFFFFFFFFF0h: its end passes the largest
  // signed 64-bit value.
  farPpf.insert(farPpf.end(), {0, 0, 0, 0, 0xF0, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0x7F, 0x20});
  farPpf.resize(farPpf.size() + 0x20, 1);
  // Data without a PPF or IPS signature is read as a list of codes, hence kNoCodes for the binary
  // case.
  const struct {
    const char* Name;
    Bytes File;
    FormatFault Fault;
  } cases[] = {
      {"empty PPF", emptyPpf, FormatFault::kEmptyPatch},
      {"empty IPS", Text("PATCHEOF"), FormatFault::kEmptyPatch},
      {"past the largest offset", farPpf, FormatFault::kPastLargestOffset},
      {"IPS with a truncation",
       Text(std::string_view("PATCH\x00\x00\x01\x00\x01zEOF\x01\x00\x00", 17)),
       FormatFault::kIpsTruncation},
      {"binary data", Bytes{0, 1, 2, 3, 0xFF, 10, 13}, FormatFault::kNoCodes},
  };
  for (const auto& test : cases) {
    const auto plan = formats::PlanImport(test.File);
    ASSERT_FALSE(plan) << test.Name;
    EXPECT_EQ(plan.Error().Fault, test.Fault)
        << test.Name << ": " << formats::Describe(plan.Error());
  }
}

TEST(FileNames, SafeNamesStayInTheirFolder) {
  for (const std::string_view name : {"a.bin", "000010h_Max_HP.bin", "x.bin.0", "patch.txt"}) {
    EXPECT_TRUE(formats::IsSafeFileName(name)) << name;
  }
  // Windows takes con, aux, nul and lpt1 as devices in upper or lower case, also with an
  // extension, and drops a dot at the end of a name.
  for (const std::string_view name :
       {"", ".", "..", "a/b", "a\\b", "c:x", "con", "CON.bin", "Lpt1.txt", "aux", "nul.0", "a.",
        "a b", "\xC3\xA9.bin", "a\nb"}) {
    EXPECT_FALSE(formats::IsSafeFileName(name)) << name;
  }
  // A stretch of other characters becomes one underscore, and those at the ends go; a title with
  // nothing else in it gives an empty string.
  EXPECT_EQ(formats::TitleForName("__Inf. HP!__"), "Inf_HP");
  EXPECT_EQ(formats::TitleForName("...///\\\\"), "");
}

}  // namespace
