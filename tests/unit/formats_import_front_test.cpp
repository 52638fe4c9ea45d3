/*
 * Runs whole imports on disk: a patch file goes in, and the tests compare the outcome, the names
 * in the scratch folder and the contents of the written files. Success has to leave the complete
 * target folder and no other new name; a refusal or a failure has to leave the tree as it was.
 * Each import gets a fresh scratch folder, and the names passed in are relative to it.
 */
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <set>
#include <string>

#include "formats/import_front.h"
#include "scratch_dir.h"

namespace {

namespace fs = std::filesystem;
using formats::ImportEnd;
using testing_support::ScratchDir;

// An IPS with two runs: 3 bytes at 10h and 1 byte at 100h.
const std::string kIps(
    "PATCH\x00\x00\x10\x00\x03"
    "abc"
    "\x00\x01\x00\x00\x01"
    "zEOF",
    22);

// A file that cannot be opened reads as an empty string, so a missing output shows up as a
// mismatch with the expected text.
std::string Read(const fs::path& file) {
  std::ifstream in(file, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// Every name in the scratch folder, folders with a '/' at their end.
std::set<std::string> Listing(const ScratchDir& dir) {
  std::set<std::string> names;
  for (const auto& entry : fs::recursive_directory_iterator(dir.Path())) {
    // Names are made relative and written with '/' on any host, so they compare equal to the
    // literals in the tests.
    names.insert(fs::relative(entry.path(), dir.Path()).generic_string() +
                 (entry.is_directory() ? "/" : ""));
  }
  return names;
}

TEST(ImportFront, WritesTheWholeFolderAndNothingBeside) {
  // The target may be absent or an empty folder; both have to give the same result.
  for (const bool existsEmpty : {false, true}) {
    ScratchDir dir;
    dir.Write("hack.ips", kIps);
    if (existsEmpty) dir.MakeDir("out");
    const formats::ImportOutcome outcome = formats::ImportPatchFolder("hack.ips", "out/");
    ASSERT_EQ(outcome.End, ImportEnd::kImported) << outcome.Error.message();
    EXPECT_EQ(outcome.Kind, formats::PatchKind::kIps);
    EXPECT_EQ(outcome.Sources, 2u);
    EXPECT_EQ(outcome.Written,
              (std::vector<std::string>{"patch.txt", "00000010h.bin", "00000100h.bin"}));
    EXPECT_EQ(Listing(dir), (std::set<std::string>{"hack.ips", "out/", "out/patch.txt",
                                                   "out/00000010h.bin", "out/00000100h.bin"}));
    EXPECT_EQ(Read(dir.Path() / "out/patch.txt"),
              "00000010h 00000010h.bin\n00000100h 00000100h.bin\n");
    EXPECT_EQ(Read(dir.Path() / "out/00000010h.bin"), "abc");
    EXPECT_EQ(Read(dir.Path() / "out/00000100h.bin"), "z");
  }
}

TEST(ImportFront, ARefusalOrAFailureWritesNothing) {
  struct Case {
    const char* Name;
    std::string Content;  // of the patch file; none: it does not exist
    const char* Folder;
    ImportEnd End;
  };
  // The first case keeps 12 of the 22 bytes: 5 of signature, 5 of record header and 2 of the 3
  // data bytes, so the record is cut short.
  const Case cases[] = {
      {"damaged file", kIps.substr(0, 12), "out", ImportEnd::kRefused},
      {"unsupported code", "D0100000 0001\n80100000 0001\n", "out", ImportEnd::kRefused},
      {"no such file", "", "out", ImportEnd::kUnreadable},
      {"folder not empty", kIps, "full", ImportEnd::kFolderNotEmpty},
      {"a file has the folder's name", kIps, "taken", ImportEnd::kNoFolder},
      {"no parent folder", kIps, "missing/out", ImportEnd::kCannotWrite},
  };
  for (const Case& test : cases) {
    ScratchDir dir;
    // An empty Content leaves patch.in unwritten, which is what the missing-file case needs.
    if (!test.Content.empty()) dir.Write("patch.in", test.Content);
    dir.Write("full/keep.bin", "k");
    dir.Write("taken", "t");
    // Taken after the setup and before the import, so a name that the import adds or removes shows
    // as a difference.
    const std::set<std::string> before = Listing(dir);
    const formats::ImportOutcome outcome = formats::ImportPatchFolder("patch.in", test.Folder);
    EXPECT_EQ(outcome.End, test.End) << test.Name;
    EXPECT_EQ(Listing(dir), before) << test.Name;
  }
}

TEST(ImportFront, RefusalCarriesTheReasonAndTheCodeLines) {
  ScratchDir dir;
  dir.Write("codes.txt", "Moon jump\nD0100000 0001\n80100000 0001\nE0100000 0001\n");
  const formats::ImportOutcome outcome = formats::ImportPatchFolder("codes.txt", "out");
  ASSERT_EQ(outcome.End, ImportEnd::kRefused);
  EXPECT_EQ(formats::Describe(outcome.Refusal),
            "the list holds codes that are no constant writes into the 2 MiB RAM:\n"
            "line 2 \"D0100000 0001\": a conditional code is evaluated while the game runs; it "
            "is not a patch\n"
            "line 4 \"E0100000 0001\": a conditional code is evaluated while the game runs; it "
            "is not a patch");
}

TEST(ImportFront, AFolderLeftByAnotherImportIsLeftAlone) {
  ScratchDir dir;
  dir.Write("hack.ips", kIps);
  // A folder of this name already beside the target must not stop the import, and its file must
  // survive unchanged.
  dir.Write("out.importing/half.bin", "h");
  const formats::ImportOutcome outcome = formats::ImportPatchFolder("hack.ips", "out");
  ASSERT_EQ(outcome.End, ImportEnd::kImported);
  EXPECT_EQ(Read(dir.Path() / "out.importing/half.bin"), "h");
  EXPECT_TRUE(fs::exists(dir.Path() / "out/patch.txt"));
  EXPECT_FALSE(fs::exists(dir.Path() / "out.importing2"));
}

}  // namespace
