#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "locator/cd_image.h"
#include "locator/game_file_error.h"
#include "locator/psx_executable.h"
#include "tests/unit/cd_image_builder.h"
#include "tests/unit/memory_byte_source.h"

namespace {

using locator::LoadGameExecutable;
using testing_support::Bytes;
using testing_support::DistinctText;
using testing_support::IsoBuilder;
using testing_support::MemoryByteSource;
using testing_support::PsxExe;

platform::Result<locator::PsxExecutable> Load(const Bytes& file) {
  MemoryByteSource source(file);
  return LoadGameExecutable(source);
}

// The explanation of a refusal, as the locator words it.
std::string Why(const platform::Result<locator::PsxExecutable>& loaded) {
  return locator::DescribeRefusal(loaded.Error(), loaded.Context());
}

Bytes Cnf(const std::string& text) {
  return Bytes(text.begin(), text.end());
}

TEST(PsxExecutable, ReadsLoadAddressAndText) {
  const Bytes text = DistinctText(0x1800);
  const auto loaded = Load(PsxExe(0x80010000, text));
  ASSERT_TRUE(loaded) << Why(loaded);
  EXPECT_EQ(loaded->LoadAddress, 0x80010000u);
  EXPECT_EQ(loaded->RamOffset(), 0x10000u);
  EXPECT_EQ(loaded->Text, text);
}

TEST(PsxExecutable, RefusesBrokenFilesWithTheReason) {
  const Bytes text = DistinctText(0x1000);
  const Bytes whole = PsxExe(0x80010000, text);
  Bytes noSignature = PsxExe(0x80010000, text);
  noSignature[3] = 'Y';
  Bytes shortText = PsxExe(0x80010000, text);
  shortText.resize(shortText.size() - 1);
  struct BrokenCase {
    const char* Name;
    Bytes File;
    std::string Reason;
  };
  const BrokenCase cases[] = {
      {"empty", {}, "neither a PlayStation executable"},
      {"text file", Cnf("hello"), "neither a PlayStation executable"},
      {"no signature", noSignature, "neither a PlayStation executable"},
      {"header cut", Bytes(whole.begin(), whole.begin() + 100),
       "truncated: 100 bytes, too short for the 2048-byte PS-X EXE header"},
      {"text cut", shortText,
       "truncated: the header announces 4096 bytes of text, the file holds 4095"},
      {"no text", PsxExe(0x80010000, {}), "the header announces no text"},
      {"beyond the RAM", PsxExe(0x801FF800, text),
       "its text of 4096 bytes at 0x801FF800 does not lie inside the 2 MiB main RAM"},
      {"not RAM at all", PsxExe(0x1F000000, text), "does not lie inside the 2 MiB main RAM"},
      {"huge announced size", PsxExe(0x80010000, text, 0xFFFFFFF0),
       "does not lie inside the 2 MiB main RAM"},
  };
  for (const BrokenCase& c : cases) {
    const auto loaded = Load(c.File);
    EXPECT_FALSE(loaded) << c.Name;
    EXPECT_NE(Why(loaded).find(c.Reason), std::string::npos) << c.Name << ": " << Why(loaded);
  }
}

TEST(PsxExecutable, TakesTheRamMirrorsOfTheLoadAddress) {
  for (const std::uint32_t address : {0x00010000u, 0x80010000u, 0xA0010000u}) {
    const auto loaded = Load(PsxExe(address, DistinctText(64)));
    ASSERT_TRUE(loaded) << Why(loaded);
    EXPECT_EQ(loaded->RamOffset(), 0x10000u);
  }
}

TEST(SystemCnf, NamesTheBootFile) {
  struct CnfCase {
    std::string Text;
    std::vector<std::string> Path;
  };
  const CnfCase cases[] = {
      {"BOOT = cdrom:\\SLUS_005.94;1\r\nTCB = 4\r\n", {"SLUS_005.94"}},
      {"TCB=4\nboot=cdrom:\\GAME\\MAIN.EXE;1\n", {"GAME", "MAIN.EXE"}},
      {"  BOOT\t=  cdrom:PSX.EXE  ", {"PSX.EXE"}},
      {"BOOT = cdrom:\\\\DIR/NAME.EXE;1", {"DIR", "NAME.EXE"}},
  };
  for (const CnfCase& c : cases) {
    EXPECT_EQ(locator::BootPathOfSystemCnf(c.Text), c.Path) << c.Text;
  }
  for (const char* text :
       {"", "TCB = 4\n", "BOOT2 = cdrom0:\\X.ELF;1", "BOOT = cdrom:\\", "BOOT = ;1"}) {
    EXPECT_FALSE(locator::BootPathOfSystemCnf(text)) << text;
  }
}

struct DiscCase {
  const char* Name;
  int Layout;  // 0 ISO, 1 raw Mode 2, 2 raw Mode 1
};

class BootExecutable : public ::testing::TestWithParam<DiscCase> {
 protected:
  Bytes Image(const IsoBuilder& builder) {
    const Bytes iso = builder.Build();
    return GetParam().Layout == 0 ? iso
                                  : testing_support::RawImage(iso, GetParam().Layout == 1 ? 2 : 1);
  }
};

TEST_P(BootExecutable, IsTheFileThatSystemCnfNames) {
  const Bytes text = DistinctText(0x2345);
  IsoBuilder builder;
  builder.AddFile("SYSTEM.CNF", Cnf("BOOT = cdrom:\\GAME\\SLUS_123.45;1\r\nTCB = 4\r\n"));
  builder.AddFile("PSX.EXE", PsxExe(0x80010000, DistinctText(64, 7)));
  builder.AddFile("GAME\\SLUS_123.45", PsxExe(0x80020000, text));
  const auto loaded = Load(Image(builder));
  ASSERT_TRUE(loaded) << Why(loaded);
  EXPECT_EQ(loaded->LoadAddress, 0x80020000u);
  EXPECT_EQ(loaded->Text, text);
}

TEST_P(BootExecutable, IsPsxExeOnADiscWithoutSystemCnf) {
  const Bytes text = DistinctText(100);
  IsoBuilder builder;
  builder.AddFile("PSX.EXE", PsxExe(0x80010000, text));
  const auto loaded = Load(Image(builder));
  ASSERT_TRUE(loaded) << Why(loaded);
  EXPECT_EQ(loaded->Text, text);
}

TEST_P(BootExecutable, IsRefusedWithTheReason) {
  struct BrokenDisc {
    const char* Name;
    std::vector<std::pair<std::string, Bytes>> Files;
    std::string Reason;
  };
  const BrokenDisc cases[] = {
      {"boot file missing",
       {{"SYSTEM.CNF", Cnf("BOOT = cdrom:\\MAIN.EXE;1")}},
       "boot file: \"MAIN.EXE\" is not on the disc"},
      {"directory missing",
       {{"SYSTEM.CNF", Cnf("BOOT = cdrom:\\X\\MAIN.EXE;1")}},
       "boot file: \"X\" is not on the disc"},
      {"no BOOT line", {{"SYSTEM.CNF", Cnf("TCB = 4")}}, "SYSTEM.CNF names no boot file"},
      {"boot file is no PS-X EXE",
       {{"SYSTEM.CNF", Cnf("BOOT = cdrom:\\MAIN.EXE;1")}, {"MAIN.EXE", Cnf("not an exe")}},
       "\"MAIN.EXE\": not a PlayStation executable"},
      {"boot file is a directory",
       {{"SYSTEM.CNF", Cnf("BOOT = cdrom:\\D;1")},
        {"D\\X.EXE", PsxExe(0x80010000, DistinctText(64))}},
       "\"D\" is a directory"},
  };
  for (const BrokenDisc& c : cases) {
    IsoBuilder builder;
    for (const auto& [path, contents] : c.Files) builder.AddFile(path, contents);
    const auto loaded = Load(Image(builder));
    EXPECT_FALSE(loaded) << c.Name;
    EXPECT_NE(Why(loaded).find(c.Reason), std::string::npos) << c.Name << ": " << Why(loaded);
  }
}

TEST_P(BootExecutable, ImageCutShortOrDamagedIsRefused) {
  IsoBuilder builder;
  builder.AddFile("SYSTEM.CNF", Cnf("BOOT = cdrom:\\MAIN.EXE;1"));
  builder.AddFile("MAIN.EXE", PsxExe(0x80010000, DistinctText(0x3000)));
  const Bytes whole = Image(builder);
  const std::size_t sector = GetParam().Layout == 0 ? 2048 : 2352;

  const Bytes cut(whole.begin(), whole.end() - static_cast<long>(sector));
  const auto cutLoaded = Load(cut);
  EXPECT_FALSE(cutLoaded);
  EXPECT_NE(Why(cutLoaded).find("lies beyond the end of the image"), std::string::npos)
      << Why(cutLoaded);

  // A record of the root directory whose name runs past the record.
  Bytes damaged = whole;
  const std::size_t dataOffset = GetParam().Layout == 0 ? 0 : GetParam().Layout == 1 ? 24 : 16;
  damaged[18 * sector + dataOffset + 68 + 32] = 200;  // the third record's name length
  const auto damagedLoaded = Load(damaged);
  EXPECT_FALSE(damagedLoaded);
  EXPECT_NE(Why(damagedLoaded).find("malformed"), std::string::npos) << Why(damagedLoaded);

  // The root directory claims a size far beyond any disc's.
  Bytes huge = whole;
  huge[16 * sector + dataOffset + 156 + 10 + 3] = 0x7F;
  const auto hugeLoaded = Load(huge);
  EXPECT_FALSE(hugeLoaded);
  EXPECT_NE(Why(hugeLoaded).find("implausibly large"), std::string::npos) << Why(hugeLoaded);
}

INSTANTIATE_TEST_SUITE_P(Layouts, BootExecutable,
                         ::testing::Values(DiscCase{"Iso", 0}, DiscCase{"RawMode2", 1},
                                           DiscCase{"RawMode1", 2}),
                         [](const auto& tested) { return std::string(tested.param.Name); });

// A refusal's words come from its code, with its facts in order and where it was found in front.
TEST(GameFileRefusal, NamesWhereItWasFoundAndItsFacts) {
  using locator::GameFileError;
  using locator::Refused;
  using locator::RefusedWithin;
  const platform::Result<int> notOnDisc =
      Refused<int>(GameFileError::kOnDisc, {"\"A\\B\" is not on the disc"});
  const std::pair<platform::Result<int>, std::string> cases[] = {
      {notOnDisc, "\"A\\B\" is not on the disc"},
      {RefusedWithin<int>("boot file", notOnDisc), "boot file: \"A\\B\" is not on the disc"},
      {RefusedWithin<int>("outer",
                          RefusedWithin<int>("inner", Refused<int>(GameFileError::kNoText))),
       "outer: inner: the header announces no text"},
      {Refused<int>(GameFileError::kTextCutShort, {"10", "4"}),
       "truncated: the header announces 10 bytes of text, the file holds 4"},
      {platform::Result<int>(std::make_error_code(std::errc::io_error)),
       std::make_error_code(std::errc::io_error).message()},
  };
  for (const auto& [refusal, words] : cases) {
    EXPECT_FALSE(refusal);
    EXPECT_EQ(locator::DescribeRefusal(refusal.Error(), refusal.Context()), words);
  }
}

}  // namespace
